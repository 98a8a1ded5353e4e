// SPDX-License-Identifier: MIT
// The label of the kit's labelled views. Boxes and controls keep their label
// the same way but share no class above BView, so they share this function.
// It runs on the view's thread (its window's) and locks nothing.
#ifndef VIEW_LABEL_H
#define VIEW_LABEL_H

#include <string>

class BView;

// Sets label to text (NULL is the same as ""), and redraws view when the
// text changed.
void set_view_label(BView* view, std::string& label, const char* text);

#endif // VIEW_LABEL_H
