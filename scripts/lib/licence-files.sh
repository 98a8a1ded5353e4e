# SPDX-License-Identifier: MIT
# The files that carry the licence line, and the line each one carries;
# sourced by scripts/add-licence-headers and scripts/check-licence-headers.
#
# licence_files prints "MARKER<TAB>PATH" for every tracked source, header,
# script and CMake file: C++ files take "//", the rest "#". Scripts are the
# tracked executables and the sourced *.sh files.
licence_spdx="SPDX-License-Identifier: MIT"

licence_files() {
	git ls-files -z -- '*.cpp' '*.h' | while IFS= read -r -d '' file; do
		printf '//\t%s\n' "$file"
	done
	{
		git ls-files -z -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' '*.sh' '*.rdef'
		git ls-files -s -z | while IFS= read -r -d '' entry; do
			[ "${entry%% *}" = 100755 ] && printf '%s\0' "${entry#*$'\t'}"
		done
	} | sort -zu | while IFS= read -r -d '' file; do
		case "$file" in
		*.cpp | *.h) ;;
		*) printf '#\t%s\n' "$file" ;;
		esac
	done
}

# licence_line_index FILE: the line (1 or 2) that must hold the licence
# line: the second after a "#!" line, otherwise the first.
licence_line_index() {
	if head -c 2 -- "$1" | grep -q '^#!'; then
		echo 2
	else
		echo 1
	fi
}

# licence_has_line MARKER FILE: whether FILE carries the line where it
# belongs.
licence_has_line() {
	local index
	index=$(licence_line_index "$2")
	[ "$(sed -n "${index}p" -- "$2")" = "$1 $licence_spdx" ]
}
