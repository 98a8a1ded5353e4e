// SPDX-License-Identifier: MIT
// A shared library that is no Deskbar add-on: it exports a function, but not
// instantiate_deskbar_item.
extern "C" __attribute__((visibility("default"))) int
deskbar_test_something_else()
{
	return 1;
}
