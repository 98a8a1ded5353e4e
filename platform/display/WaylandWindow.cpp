// SPDX-License-Identifier: MIT
#include "WaylandWindow.h"

#include <algorithm>

#include <wayland-client.h>

#include "DisplayEvents.h"
#include "WaylandConnection.h"
#include "WaylandInput.h"
#include "WaylandTitleBar.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"


namespace {

WaylandWindowState*
state_of(void* data)
{
	return static_cast<WaylandWindowState*>(data);
}


// Every pixel of the surface: the kit's and those of our own title bar.
// With the window's lock held.
PixelRect
surface_bounds(const WaylandWindowState& state)
{
	return pixel_bounds(state.staging.Width(), state.staging.Height() + state.titleHeight);
}


bool
is_decorated(const WaylandWindowState& state)
{
	return state.params.kind == kTitledWindow || state.params.kind == kDialogWindow;
}


// #pragma mark - the surface's outputs


void
surface_enter(void* data, wl_surface*, wl_output* output)
{
	WaylandWindowState* state = state_of(data);
	state->outputs.push_back(output);
	wayland_window::update_scale(*state->connection, *state);
}


void
surface_leave(void* data, wl_surface*, wl_output* output)
{
	WaylandWindowState* state = state_of(data);
	std::erase(state->outputs, output);
	wayland_window::update_scale(*state->connection, *state);
}


const wl_surface_listener kSurfaceListener = {surface_enter, surface_leave};


// #pragma mark - xdg_surface


void
xdg_surface_configure(void* data, xdg_surface* surface, uint32 serial)
{
	WaylandWindowState* state = state_of(data);
	bool resized = false;
	BRect frame;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		xdg_surface_ack_configure(surface, serial);
		// A resizable window takes the size the compositor chose (a tiling
		// one decides it); a fixed one keeps its own, which it asked as
		// both the least and the most.
		// The compositor's size holds our own title bar too.
		const int32 width = state->configuredWidth;
		const int32 height = state->configuredHeight - state->titleHeight;
		if (state->params.resizable && width > 0 && height > 0) {
			if (state->frame.IntegerWidth() + 1 != width
				|| state->frame.IntegerHeight() + 1 != height) {
				state->frame.right = state->frame.left + width - 1;
				state->frame.bottom = state->frame.top + height - 1;
				resized = true;
			}
		}
		frame = state->frame;
		if (!state->configured) {
			state->configured = true;
			// Everything staged so far goes with the first commit.
			state->pending = surface_bounds(*state);
		}
	}
	wayland_window::present(*state->connection, *state);
	if (resized) {
		state->connection->_Deliver(*state, MakeWindowResized(frame.Width(), frame.Height()));
		// The window draws again at the new size.
		state->connection->_Deliver(*state, MakeUpdate(frame.OffsetToCopy(0, 0)));
	}
}


const xdg_surface_listener kXdgSurfaceListener = {xdg_surface_configure};


// #pragma mark - xdg_toplevel


void
toplevel_configure(void* data, xdg_toplevel*, int32 width, int32 height, wl_array*)
{
	// The focus comes with the keyboard's enter and leave, not the
	// activated state.
	WaylandWindowState* state = state_of(data);
	state->configuredWidth = width;
	state->configuredHeight = height;
}


void
toplevel_close(void* data, xdg_toplevel*)
{
	WaylandWindowState* state = state_of(data);
	state->connection->_Deliver(*state, MakeQuitRequested());
}


void
toplevel_configure_bounds(void*, xdg_toplevel*, int32, int32)
{
}


void
toplevel_wm_capabilities(void*, xdg_toplevel*, wl_array*)
{
}


const xdg_toplevel_listener kToplevelListener = {toplevel_configure, toplevel_close,
	toplevel_configure_bounds, toplevel_wm_capabilities};


// #pragma mark - xdg_popup


void
popup_configure(void* data, xdg_popup*, int32 x, int32 y, int32, int32)
{
	WaylandWindowState* state = state_of(data);
	std::shared_ptr<WaylandWindowState> parent = state->owner.lock();
	if (parent == nullptr)
		return;
	BPoint parentTop;
	{
		std::lock_guard<std::mutex> lock(parent->lock);
		parentTop = parent->frame.LeftTop();
	}
	BPoint where(parentTop.x + x, parentTop.y + y);
	bool moved = false;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		if (state->frame.LeftTop() != where) {
			state->frame.OffsetTo(where);
			moved = true;
		}
	}
	if (moved)
		state->connection->_Deliver(*state, MakeWindowMoved(where));
}


void
popup_done(void* data, xdg_popup*)
{
	// The compositor closed it (a click elsewhere): the menu closes as
	// it does when the window manager's close reaches a window.
	WaylandWindowState* state = state_of(data);
	state->grabbed = false;
	if (state->connection->Seat() != nullptr)
		state->connection->Seat()->SetGrab(nullptr);
	state->connection->_Deliver(*state, MakeQuitRequested());
}


void
popup_repositioned(void*, xdg_popup*, uint32)
{
}


const xdg_popup_listener kPopupListener = {popup_configure, popup_done, popup_repositioned};


// #pragma mark - zxdg_toplevel_decoration_v1


void
decoration_configure(void* data, zxdg_toplevel_decoration_v1*, uint32 mode)
{
	// The compositor may still leave the decoration to us.
	WaylandWindowState* state = state_of(data);
	wayland_window::use_own_title_bar(*state->connection, *state,
		is_decorated(*state) && mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}


const zxdg_toplevel_decoration_v1_listener kDecorationListener = {decoration_configure};


bool
is_popup(const WaylandWindowState& state)
{
	return state.params.kind == kPopUpWindow;
}


// Windows the user does not resize: a tiling compositor floats them.
bool
is_fixed(const WaylandWindowState& state)
{
	return !state.params.resizable || state.params.kind != kTitledWindow;
}


// Makes the pop-up's role: an xdg_popup of the window the click that opened
// it went to, at the place the kit gave it (in the parent's coordinates),
// with the compositor free to slide or flip it to stay on the screen.
bool
make_popup(WaylandConnection& connection, const std::shared_ptr<WaylandWindowState>& state)
{
	WaylandSeat* seat = connection.Seat();
	std::shared_ptr<WaylandWindowState> parent = seat != nullptr ? seat->LastPressed() : nullptr;
	if (parent == nullptr || parent.get() == state.get() || parent->xdgSurface == nullptr)
		return false;
	BRect frame;
	BRect parentFrame;
	{
		std::lock_guard<std::mutex> lock(parent->lock);
		parentFrame = parent->frame;
	}
	{
		std::lock_guard<std::mutex> lock(state->lock);
		frame = state->frame;
	}
	xdg_positioner* positioner = xdg_wm_base_create_positioner(connection.WmBase());
	const int32 width = frame.IntegerWidth() + 1;
	const int32 height = frame.IntegerHeight() + 1;
	xdg_positioner_set_size(positioner, width, height);
	const int32 x = int32(frame.left - parentFrame.left);
	const int32 y = int32(frame.top - parentFrame.top);
	// The anchor may not leave the parent (the compositor would end the
	// connection): a menu asked for outside it keeps its place through the
	// offset from the nearest point inside.
	const int32 anchorX = std::clamp(x, 0, std::max(parentFrame.IntegerWidth(), 0));
	const int32 anchorY = std::clamp(y, 0, std::max(parentFrame.IntegerHeight(), 0));
	xdg_positioner_set_anchor_rect(positioner, anchorX, anchorY, 1, 1);
	xdg_positioner_set_offset(positioner, x - anchorX, y - anchorY);
	xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
	xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
	xdg_positioner_set_constraint_adjustment(positioner,
		XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y
			| XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
	state->popup = xdg_surface_get_popup(state->xdgSurface, parent->xdgSurface, positioner);
	xdg_positioner_destroy(positioner);
	xdg_popup_add_listener(state->popup, &kPopupListener, state.get());
	state->owner = parent;
	// The grab goes with the click that opened the menu; a compositor that
	// refuses it (the click is too old) closes the pop-up at once.
	xdg_popup_grab(state->popup, seat->Seat(), seat->LastPressSerial());
	state->grabbed = true;
	seat->SetGrab(state);
	return true;
}


void
make_toplevel(WaylandConnection& connection, WaylandWindowState& state)
{
	state.toplevel = xdg_surface_get_toplevel(state.xdgSurface);
	xdg_toplevel_add_listener(state.toplevel, &kToplevelListener, &state);
	xdg_toplevel_set_app_id(state.toplevel, state.params.className.c_str());
	wayland_window::set_title(state);
	if (std::shared_ptr<WaylandWindowState> owner = state.owner.lock();
		owner != nullptr && owner->toplevel != nullptr)
		xdg_toplevel_set_parent(state.toplevel, owner->toplevel);
	wayland_window::apply_size(state);
	if (connection.Decorations() == nullptr || connection.WantsOwnTitleBars()) {
		// Nobody offers to decorate (GNOME): the window draws its own bar.
		wayland_window::use_own_title_bar(connection, state, is_decorated(state));
		return;
	}
	state.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(connection.Decorations(),
		state.toplevel);
	zxdg_toplevel_decoration_v1_add_listener(state.decoration, &kDecorationListener, &state);
	// Borderless and tray windows ask for no decoration at all.
	zxdg_toplevel_decoration_v1_set_mode(state.decoration,
		is_decorated(state) ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
							: ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}


// The surface's roles, innermost first, as the protocol wants them gone
// before the xdg_surface they belong to.
void
destroy_roles(WaylandWindowState& state)
{
	if (state.xdgSurface != nullptr) {
		if (state.decoration != nullptr)
			zxdg_toplevel_decoration_v1_destroy(state.decoration);
		if (state.popup != nullptr)
			xdg_popup_destroy(state.popup);
		if (state.toplevel != nullptr)
			xdg_toplevel_destroy(state.toplevel);
		xdg_surface_destroy(state.xdgSurface);
	}
	state.decoration = nullptr;
	state.popup = nullptr;
	state.toplevel = nullptr;
	state.xdgSurface = nullptr;
}

} // namespace


// #pragma mark - jobs (Wayland thread)


void
wayland_window::create(WaylandConnection& connection,
	const std::shared_ptr<WaylandWindowState>& state)
{
	state->connection = &connection;
	wl_surface* surface = wl_compositor_create_surface(connection.Compositor());
	if (surface == nullptr)
		return;
	wl_surface_add_listener(surface, &kSurfaceListener, state.get());
	{
		std::lock_guard<std::mutex> lock(state->lock);
		state->surface = surface;
		state->display = connection.Display();
	}
	connection._Add(state);
}


void
wayland_window::destroy(WaylandConnection& connection,
	const std::shared_ptr<WaylandWindowState>& state)
{
	hide(connection, *state);
	forget(*state);
	connection._Remove(state.get());
}


void
wayland_window::show(WaylandConnection& connection,
	const std::shared_ptr<WaylandWindowState>& state)
{
	wl_surface* surface;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		surface = state->surface;
	}
	if (surface == nullptr || state->xdgSurface != nullptr)
		return;
	state->xdgSurface = xdg_wm_base_get_xdg_surface(connection.WmBase(), surface);
	xdg_surface_add_listener(state->xdgSurface, &kXdgSurfaceListener, state.get());
	// A pop-up with no window to stand in (a tray's menu) is a toplevel of
	// its own, without decoration.
	if (!is_popup(*state) || !make_popup(connection, state))
		make_toplevel(connection, *state);
	std::lock_guard<std::mutex> lock(state->lock);
	state->configured = false;
	// The first commit has no buffer: the compositor answers with the
	// configure that lets one be attached.
	wl_surface_commit(surface);
}


void
wayland_window::hide(WaylandConnection& connection, WaylandWindowState& state)
{
	if (state.xdgSurface == nullptr)
		return;
	// Its pop-ups go first: the compositor takes a parent that goes before
	// its pop-up for an error that ends the connection. The menu hears that
	// it was closed, as when the compositor dismisses it.
	for (const std::shared_ptr<WaylandWindowState>& other : connection._Windows()) {
		if (other->popup != nullptr && other->owner.lock().get() == &state) {
			hide(connection, *other);
			connection._Deliver(*other, MakeQuitRequested());
		}
	}
	{
		std::lock_guard<std::mutex> lock(state.lock);
		state.configured = false;
		if (state.surface != nullptr) {
			wl_surface_attach(state.surface, nullptr, 0, 0);
			wl_surface_commit(state.surface);
		}
	}
	if (state.grabbed && connection.Seat() != nullptr)
		connection.Seat()->SetGrab(nullptr);
	state.grabbed = false;
	destroy_roles(state);
}


void
wayland_window::set_title(WaylandWindowState& state)
{
	if (state.toplevel != nullptr)
		xdg_toplevel_set_title(state.toplevel, state.title.c_str());
	bool redraw;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		state.barTitle = state.title;
		state.barDirty = true;
		redraw = state.titleHeight > 0;
	}
	if (redraw && state.connection != nullptr)
		present(*state.connection, state);
}


void
wayland_window::use_own_title_bar(WaylandConnection& connection, WaylandWindowState& state,
	bool own)
{
	const int32 height = own ? kWaylandTitleBarHeight : 0;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		if (state.titleHeight == height)
			return;
		state.titleHeight = height;
		state.barDirty = true;
		state.pending = surface_bounds(state);
	}
	apply_size(state);
	present(connection, state);
}


void
wayland_window::set_active(WaylandConnection& connection, WaylandWindowState& state, bool active)
{
	{
		std::lock_guard<std::mutex> lock(state.lock);
		state.barActive = active;
		state.barDirty = true;
		if (state.titleHeight == 0)
			return;
	}
	present(connection, state);
}


void
wayland_window::apply_size(WaylandWindowState& state)
{
	if (state.toplevel == nullptr)
		return;
	// A window the user cannot resize asks for one size as least and most,
	// which tiling compositors take as a sign to float it.
	if (!is_fixed(state)) {
		xdg_toplevel_set_min_size(state.toplevel, 0, 0);
		xdg_toplevel_set_max_size(state.toplevel, 0, 0);
		return;
	}
	BRect frame;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		frame = state.frame;
	}
	const int32 width = frame.IntegerWidth() + 1;
	int32 height = frame.IntegerHeight() + 1;
	{
		std::lock_guard<std::mutex> lock(state.lock);
		height += state.titleHeight;
	}
	xdg_toplevel_set_min_size(state.toplevel, width, height);
	xdg_toplevel_set_max_size(state.toplevel, width, height);
}


void
wayland_window::forget(WaylandWindowState& state)
{
	destroy_roles(state);
	state.grabbed = false;
	state.outputs.clear();
	std::lock_guard<std::mutex> lock(state.lock);
	state.buffers.clear();
	if (state.surface != nullptr)
		wl_surface_destroy(state.surface);
	state.surface = nullptr;
	state.display = nullptr;
	state.configured = false;
}


void
wayland_window::update_scale(WaylandConnection& connection, WaylandWindowState& state)
{
	int32 scale = 1;
	for (wl_output* output : state.outputs)
		scale = std::max(scale, connection._OutputScale(output));
	{
		std::lock_guard<std::mutex> lock(state.lock);
		if (scale == state.scale)
			return;
		state.scale = scale;
		// Every pixel goes again, at the new size.
		state.pending = surface_bounds(state);
	}
	present(connection, state);
}


// #pragma mark - WaylandWindow


WaylandWindow::WaylandWindow(std::shared_ptr<WaylandConnection> connection,
	std::shared_ptr<WaylandWindowState> state) :
	fConnection(std::move(connection)),
	fState(std::move(state))
{
}


WaylandWindow::~WaylandWindow()
{
	fState->outlet.Close();
	auto connection = fConnection;
	auto state = fState;
	connection->Post([connection, state] { wayland_window::destroy(*connection, state); });
}


void
WaylandWindow::SetTitle(const char* title)
{
	std::string copy = title != nullptr ? title : "";
	auto state = fState;
	fConnection->Post([state, copy] {
		state->title = copy;
		wayland_window::set_title(*state);
	});
}


void
WaylandWindow::SetFrame(BRect frame)
{
	const PixelRect pixels = frame_pixels(frame);
	if (pixels.IsEmpty())
		return;
	// Wayland leaves the place to the compositor: the frame keeps the
	// place asked for (and so gives it back to whoever stores it), and the
	// size is the window's.
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->frame = to_rect(pixels);
	}
	auto state = fState;
	fConnection->Post([state] { wayland_window::apply_size(*state); });
}


BRect
WaylandWindow::Frame() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->frame;
}


void
WaylandWindow::Show()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->shown = true;
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] { wayland_window::show(*connection, state); });
}


void
WaylandWindow::Hide()
{
	{
		std::lock_guard<std::mutex> lock(fState->lock);
		fState->shown = false;
	}
	auto connection = fConnection;
	auto state = fState;
	fConnection->Post([connection, state] { wayland_window::hide(*connection, *state); });
}


bool
WaylandWindow::IsShown() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->shown;
}


void
WaylandWindow::Activate()
{
	// Wayland gives the keyboard only as the user moves it (or with a token
	// of xdg-activation, which needs an input event of ours): nothing to ask.
}


void
WaylandWindow::SetTransientFor(DisplayWindow* owner)
{
	std::shared_ptr<WaylandWindowState> ownerState;
	if (auto* wayland = dynamic_cast<WaylandWindow*>(owner))
		ownerState = wayland->SharedState();
	auto state = fState;
	fConnection->Post([state, ownerState] {
		state->owner = ownerState;
		if (state->toplevel != nullptr) {
			xdg_toplevel_set_parent(state->toplevel,
				ownerState != nullptr ? ownerState->toplevel : nullptr);
		}
	});
}


status_t
WaylandWindow::GrabPointer()
{
	// A pop-up takes the grab as it is shown (xdg_popup.grab).
	bool grabbed = false;
	auto state = fState;
	const status_t result = fConnection->Call([&] { grabbed = state->grabbed; });
	if (result != B_OK)
		return result;
	return grabbed ? B_OK : B_ERROR;
}


void
WaylandWindow::UngrabPointer()
{
	// The grab ends with the pop-up's role, when it is hidden.
}


status_t
WaylandWindow::Sync()
{
	auto connection = fConnection;
	auto state = fState;
	bool synced = false;
	const status_t result = fConnection->Call([&] {
		// The first round trip brings what the compositor asked on its way
		// (a configure, which presents), the second sees that taken too.
		wayland_window::present(*connection, *state);
		synced = wl_display_roundtrip(connection->Display()) >= 0
			&& wl_display_roundtrip(connection->Display()) >= 0;
	});
	if (result != B_OK)
		return result;
	return synced ? B_OK : B_ERROR;
}


status_t
WaylandWindow::GetPointer(BPoint* where, uint32* buttons) const
{
	BPoint position;
	uint32 held = 0;
	bool known = false;
	auto connection = fConnection;
	auto state = fState;
	const status_t result = fConnection->Call([&] {
		if (connection->Seat() != nullptr)
			known = connection->Seat()->PointerIn(*state, &position, &held);
	});
	if (result != B_OK)
		return result;
	if (!known)
		return B_ERROR;
	if (where != nullptr)
		*where = position;
	if (buttons != nullptr)
		*buttons = held;
	return B_OK;
}


uint64
WaylandWindow::NativeId() const
{
	// The surface's protocol id: a number, as X's window ids are.
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->surface != nullptr
		? wl_proxy_get_id(reinterpret_cast<wl_proxy*>(fState->surface))
		: 0;
}
