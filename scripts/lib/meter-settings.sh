# SPDX-License-Identifier: MIT
# The meter's settings as the kits store them, for scripts that start the
# meter with settings of their own; sourced, not run.
#
# set_meter_width FILE PIXELS: the "icon_width" attribute of FILE for a meter
# PIXELS wide, which the meter stores as one less (its width in coordinate
# units): an int32 as the kits keep one, its type code ('LONG') and then the
# value, both little-endian.
set_meter_width() {
	setfattr -n user.icon_width \
		-v "0x474e4f4c$(printf '%08x' "$(($2 - 1))" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')" "$1"
}
