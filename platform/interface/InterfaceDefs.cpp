#include <InterfaceDefs.h>

const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

namespace {

// The kit's look: a calm light grey panel with dark text and a blue accent.
constexpr rgb_color kPanel = {216, 216, 216, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kAccent = {0, 96, 200, 255};
constexpr rgb_color kDocument = {255, 255, 255, 255};
constexpr rgb_color kBorder = {120, 120, 120, 255};
constexpr rgb_color kShine = {255, 255, 255, 255};
constexpr rgb_color kShadow = {128, 128, 128, 255};
constexpr rgb_color kDesktop = {51, 102, 152, 255};
constexpr rgb_color kMenuSelection = {160, 184, 220, 255};

}


rgb_color
ui_color(int32 which)
{
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
		case B_MENU_BACKGROUND_COLOR:
		case B_CONTROL_BACKGROUND_COLOR:
			return kPanel;
		case B_WINDOW_TAB_COLOR:
			return make_color(255, 203, 0);
		case B_KEYBOARD_NAVIGATION_COLOR:
		case B_CONTROL_HIGHLIGHT_COLOR:
			return kAccent;
		case B_DESKTOP_COLOR:
			return kDesktop;
		case B_MENU_SELECTION_BACKGROUND_COLOR:
			return kMenuSelection;
		case B_DOCUMENT_BACKGROUND_COLOR:
			return kDocument;
		case B_CONTROL_BORDER_COLOR:
			return kBorder;
		case B_SHINE_COLOR:
			return kShine;
		case B_SHADOW_COLOR:
			return kShadow;
		case B_MENU_ITEM_TEXT_COLOR:
		case B_MENU_SELECTED_ITEM_TEXT_COLOR:
		case B_PANEL_TEXT_COLOR:
		case B_DOCUMENT_TEXT_COLOR:
		case B_CONTROL_TEXT_COLOR:
		default:
			return kText;
	}
}
