// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <DisplayBackend.h>
#include <DisplayEvents.h>
#include <Framebuffer.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include "Wait.h"

namespace {

// Three distinct opaque colours, so that a presented pixel shows which view or drawing step it
// came from.
constexpr rgb_color kRed = {200, 0, 0, 255};
constexpr rgb_color kBlue = {0, 0, 200, 255};
constexpr rgb_color kGreen = {0, 200, 0, 255};

// Everything a probe view saw, in order, shared by all probes of a test.
struct Journal {
	// Guards entries, because hooks may write from the window's thread while the test's thread
	// reads.
	std::mutex lock;
	std::vector<std::string> entries;

	void Add(const std::string& entry)
	{
		std::lock_guard<std::mutex> guard(lock);
		entries.push_back(entry);
	}
	// Returns a copy, so the caller can search it without holding the lock.
	std::vector<std::string> Entries()
	{
		std::lock_guard<std::mutex> guard(lock);
		return entries;
	}
	bool Contains(const std::string& entry)
	{
		std::lock_guard<std::mutex> guard(lock);
		return std::find(entries.begin(), entries.end(), entry) != entries.end();
	}
};

// The casts cut off fractions, so the journal's points suit whole coordinates only.
std::string
PointText(BPoint p)
{
	return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
}

// A view that writes its hooks into the journal.
class Probe : public BView {
public:
	// The probe keeps a reference to the journal, which must therefore outlive it. In the fixture
	// it does: TearDown quits the window before the fixture's members are destroyed.
	Probe(BRect frame, const char* name, Journal& journal, uint32 flags = B_WILL_DRAW) :
		BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, flags),
		fJournal(journal)
	{
	}

	void AttachedToWindow() override
	{
		// A messenger to the view is valid only if the view already belongs to a looper. Testing
		// that inside the hook records the state at that moment, which could not be told
		// afterwards.
		fJournal.Add(std::string("attached ") + Name()
			+ (BMessenger(this).IsValid() ? " reachable" : " unreachable"));
	}
	void AllAttached() override { fJournal.Add(std::string("all attached ") + Name()); }
	void DetachedFromWindow() override { fJournal.Add(std::string("detached ") + Name()); }
	void Draw(BRect) override
	{
		// Written before the mark is painted, so finding this entry does not mean that the drawing
		// is finished or presented; tests call Settle before they look at pixels.
		fJournal.Add(std::string("draw ") + Name());
		if (fMark) {
			SetHighColor(kGreen);
			FillRect(BRect(2, 2, 5, 5));
		}
	}
	void MouseDown(BPoint where) override
	{
		uint32 buttons = 0;
		BPoint ignored;
		// Asks for the buttons during the press, to show that GetMouse agrees with the event being
		// handled: 1 for the primary button, 2 for the secondary.
		GetMouse(&ignored, &buttons);
		fJournal.Add(std::string("down ") + Name() + " " + PointText(where) + " buttons "
			+ std::to_string(buttons));
	}
	void MouseMoved(BPoint where, uint32 transit, const BMessage*) override
	{
		fJournal.Add(std::string("moved ") + Name() + " " + PointText(where) + " transit "
			+ std::to_string(transit));
	}
	void MouseUp(BPoint where) override
	{
		fJournal.Add(std::string("up ") + Name() + " " + PointText(where));
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'fill') {
			// Drawing outside an update, as a periodic tick does.
			SetHighColor(kGreen);
			FillRect(Bounds());
			fJournal.Add(std::string("filled ") + Name());
			return;
		}
		BView::MessageReceived(message);
	}
	void MakeFocus(bool focus) override
	{
		// The base class runs first so that the focus has really changed when the entry is
		// written. Losing the focus leaves no entry.
		BView::MakeFocus(focus);
		if (focus)
			fJournal.Add(std::string("focus ") + Name());
	}
	void FrameResized(float width, float height) override
	{
		fJournal.Add(std::string("resized ") + Name() + " " + std::to_string(int(width)) + "x"
			+ std::to_string(int(height)));
	}

	// Makes Draw paint a 4 by 4 pixel square from 2,2 to 5,5 in the view's own coordinates.
	bool fMark = false;

private:
	Journal& fJournal;
};

// Counts the fences it has been sent; messages are handled in order, so
// once a fence is counted everything sent before it has been handled.
class Fence : public BHandler {
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'fnce')
			fSeen++;
		else
			BHandler::MessageReceived(message);
	}

	// Raised on the window's thread and read by the waiting test thread, hence atomic.
	std::atomic<int> fSeen{0};
};

// A headless window, shown and quit by the fixture.
class WindowFixture : public ::testing::Test {
protected:
	static void SetUpTestSuite() { DisplayBackend::ForceHeadless(); }

	void SetUp() override
	{
		// The frame includes its last pixel, so the window is 100 by 50 and its bounds are 0,0 to
		// 99,49. Its origin at 50,60 is the basis for the screen coordinates used in the tests.
		fWindow = new BWindow(BRect(50, 60, 149, 109), "test", B_TITLED_WINDOW, 0);
		fWindow->AddHandler(&fFence);
	}

	void TearDown() override
	{
		if (fWindow->Lock()) {
			// The fence is a member of the fixture and not the window's to keep, so it is taken
			// off before the window goes.
			fWindow->RemoveHandler(&fFence);
			fWindow->Quit();
		}
	}

	void Inject(BMessage event)
	{
		// A failed ASSERT in a helper returns from the helper only; the calling test carries on.
		// The same holds for Settle.
		ASSERT_EQ(DisplayBackend::Default()->Inject(*fWindow->_Display(), event), B_OK);
	}

	// Waits until everything sent so far has been dispatched, drawn and
	// presented.
	void Settle()
	{
		// Numbers the fences from 1, so a second Settle waits for a count of 2 and is not
		// satisfied by the first fence.
		int fence = ++fFencesSent;
		ASSERT_EQ(BMessenger(&fFence).SendMessage('fnce'), B_OK);
		ASSERT_TRUE(test::WaitFor([&] { return fFence.fSeen >= fence; }));
	}

	rgb_color PresentedAt(int32 x, int32 y)
	{
		// Reads a copy of what was last presented, not the buffer that views draw into. The
		// coordinates are the window's, with 0,0 at its top left.
		Framebuffer presented;
		fWindow->_Display()->CopyPresented(&presented);
		return Framebuffer::Unpack(presented.PixelAt(x, y));
	}

	Journal fJournal;
	Fence fFence;
	int fFencesSent = 0;
	BWindow* fWindow = nullptr;
};

}


TEST_F(WindowFixture, ViewsJoinTheLooperBeforeTheirHooksRun)
{
	Probe* parent = new Probe(BRect(0, 0, 49, 49), "parent", fJournal);
	parent->AddChild(new Probe(BRect(5, 5, 20, 20), "child", fJournal));
	fWindow->AddChild(parent);
	// AttachedToWindow runs from the parent down, AllAttached from the children up. The list is
	// checked without waiting, so the hooks must have run before AddChild returned.
	std::vector<std::string> expected = {"attached parent reachable", "attached child reachable",
		"all attached child", "all attached parent"};
	EXPECT_EQ(fJournal.Entries(), expected);
	EXPECT_EQ(parent->Window(), fWindow);
	// A view added directly to the window reports no parent.
	EXPECT_EQ(parent->Parent(), nullptr);
	EXPECT_EQ(fWindow->FindView("child")->Parent(), parent);

	// Made while the child is attached, so that the check below shows an existing messenger
	// turning invalid.
	BMessenger toChild(fWindow->FindView("child"));
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_TRUE(fWindow->RemoveChild(parent));
	fWindow->Unlock();
	EXPECT_TRUE(fJournal.Contains("detached child"));
	EXPECT_EQ(parent->Window(), nullptr);
	EXPECT_FALSE(toChild.IsValid());
	// After RemoveChild the parent belongs to the caller; deleting it deletes the child too.
	delete parent;
}


TEST_F(WindowFixture, UpdateErasesThenDrawsParentsBeforeChildren)
{
	Probe* parent = new Probe(BRect(0, 0, 49, 49), "parent", fJournal);
	parent->SetViewColor(kRed);
	Probe* child = new Probe(BRect(10, 10, 29, 29), "child", fJournal);
	child->SetViewColor(kBlue);
	child->fMark = true;
	parent->AddChild(child);
	fWindow->AddChild(parent);
	fWindow->Show();
	ASSERT_TRUE(test::WaitFor([&] { return fJournal.Contains("draw child"); }));
	// The journal entry comes at the start of Draw. Settle waits until the mark has been painted
	// and the result presented.
	Settle();

	auto entries = fJournal.Entries();
	auto parentDraw = std::find(entries.begin(), entries.end(), "draw parent");
	auto childDraw = std::find(entries.begin(), entries.end(), "draw child");
	ASSERT_NE(parentDraw, entries.end());
	EXPECT_LT(parentDraw, childDraw);

	EXPECT_EQ(PresentedAt(0, 0), kRed);
	EXPECT_EQ(PresentedAt(49, 49), kRed);
	EXPECT_EQ(PresentedAt(10, 10), kBlue);
	EXPECT_EQ(PresentedAt(29, 29), kBlue);
	// The child's mark, in the child's own coordinates.
	EXPECT_EQ(PresentedAt(12, 12), kGreen);
	// The mark covers 2 to 5 in a child placed at 10, which is 12 to 15 in the window; 16 is the
	// child's own blue again.
	EXPECT_EQ(PresentedAt(15, 15), kGreen);
	EXPECT_EQ(PresentedAt(16, 16), kBlue);
	// The window's own background beyond the views.
	EXPECT_EQ(PresentedAt(60, 30), ui_color(B_PANEL_BACKGROUND_COLOR));
}


TEST_F(WindowFixture, DrawingOutsideAnUpdateReachesTheScreen)
{
	Probe* view = new Probe(BRect(20, 10, 29, 19), "view", fJournal);
	view->SetViewColor(kBlue);
	fWindow->AddChild(view);
	fWindow->Show();
	ASSERT_TRUE(test::WaitFor([&] { return fJournal.Contains("draw view"); }));
	Settle();
	ASSERT_EQ(PresentedAt(25, 15), kBlue);

	// Makes the view draw from a message handler, with no Invalidate and no Draw call involved.
	// The green has to be presented all the same.
	BMessenger(view).SendMessage('fill');
	ASSERT_TRUE(test::WaitFor([&] { return fJournal.Contains("filled view"); }));
	Settle();
	EXPECT_EQ(PresentedAt(20, 10), kGreen);
	EXPECT_EQ(PresentedAt(29, 19), kGreen);
	// Clipped to the view.
	EXPECT_EQ(PresentedAt(30, 19), ui_color(B_PANEL_BACKGROUND_COLOR));
}


// A view that fills all of itself with one colour whenever it draws.
class Solid : public BView {
public:
	Solid(BRect frame, rgb_color color) :
		BView(frame, "solid", B_FOLLOW_NONE, B_WILL_DRAW),
		fColor(color)
	{
	}

	void Draw(BRect) override
	{
		// Set on every draw, so a change to fColor shows at the next update. The window's thread
		// reads the field, so change it with the window locked.
		SetHighColor(fColor);
		FillRect(Bounds());
	}

	rgb_color fColor;
};


// An update reaches only the part that was invalidated, though the view
// draws all of itself.
TEST_F(WindowFixture, AnUpdateRedrawsOnlyThePartInvalidated)
{
	Solid* view = new Solid(BRect(20, 10, 39, 29), kRed);
	fWindow->AddChild(view);
	fWindow->Show();
	// Waits for the view's last pixel, since this view keeps no journal to wait on.
	ASSERT_TRUE(test::WaitFor([&] { return PresentedAt(39, 29) == kRed; }));

	ASSERT_TRUE(fWindow->Lock());
	view->fColor = kBlue;
	// The rectangle is in the view's coordinates: 0 to 4 becomes columns 20 to 24 and rows 10 to
	// 14 of the window. Column 25 and row 15 are the first outside it and must stay red, even
	// though Draw fills the full bounds.
	view->Invalidate(BRect(0, 0, 4, 4));
	fWindow->Unlock();
	Settle();
	EXPECT_EQ(PresentedAt(20, 10), kBlue);
	EXPECT_EQ(PresentedAt(24, 14), kBlue);
	EXPECT_EQ(PresentedAt(25, 14), kRed);
	EXPECT_EQ(PresentedAt(24, 15), kRed);
	EXPECT_EQ(PresentedAt(39, 29), kRed);
}


TEST_F(WindowFixture, MouseGoesToTheViewUnderItAndStaysThereDuringADrag)
{
	Probe* outer = new Probe(BRect(0, 0, 49, 49), "outer", fJournal);
	outer->AddChild(new Probe(BRect(10, 10, 19, 19), "inner", fJournal));
	fWindow->AddChild(outer);
	fWindow->Show();

	// The first point is in the window, the second on the screen: 12 + 50 and 13 + 60 give 62,73.
	// Less the inner view's origin of 10,10, the press arrives there as 2,3.
	Inject(MakeMouseDown(BPoint(12, 13), BPoint(62, 73), B_SECONDARY_MOUSE_BUTTON, 1, 0));
	// This point lies outside the inner view, but the button is still down, so the inner view gets
	// the move as 30,31.
	Inject(MakeMouseMoved(BPoint(40, 41), BPoint(90, 101), B_SECONDARY_MOUSE_BUTTON, 0));
	Inject(MakeMouseUp(BPoint(40, 41), BPoint(90, 101), 0, 0));
	// Pressing again at the same point after the release shows that the hold has ended: this time
	// the outer view gets it.
	Inject(MakeMouseDown(BPoint(40, 41), BPoint(90, 101), B_PRIMARY_MOUSE_BUTTON, 1, 0));
	// Events are handled in order, so once this last one is in the journal the earlier ones can be
	// checked without waiting.
	ASSERT_TRUE(test::WaitFor([&] { return fJournal.Contains("down outer 40,41 buttons 1"); }));

	EXPECT_TRUE(fJournal.Contains("down inner 2,3 buttons 2"));
	EXPECT_TRUE(fJournal.Contains("moved inner 30,31 transit " + std::to_string(B_OUTSIDE_VIEW)));
	EXPECT_TRUE(fJournal.Contains("up inner 30,31"));
}


// A press says where the window stands as the display saw it; a window
// whose own idea lags behind (a late report of a move) takes it, so a view
// converting the press to the screen finds the point that was clicked.
TEST_F(WindowFixture, APressPutsTheWindowWhereTheDisplaySawIt)
{
	class Converter : public BView {
	public:
		Converter() :
			BView(BRect(0, 0, 49, 49), "converter", B_FOLLOW_NONE, 0)
		{
		}
		// Converts while the press is being handled, so the window must have taken its new
		// position before this hook runs.
		void MouseDown(BPoint where) override { clicked = ConvertToScreen(where); }
		BPoint clicked;
	};
	Converter* view = new Converter;
	fWindow->AddChild(view);
	fWindow->Show();

	// The two points put the window's origin at 312 - 12 and 413 - 13, that is 300,400, while the
	// window still believes it is at 50,60.
	Inject(MakeMouseDown(BPoint(12, 13), BPoint(312, 413), B_SECONDARY_MOUSE_BUTTON, 1, 0));
	Inject(MakeMouseUp(BPoint(12, 13), BPoint(312, 413), 0, 0));
	Settle();
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(view->clicked, BPoint(312, 413));
	EXPECT_EQ(fWindow->Frame(), BRect(300, 400, 399, 449)) << "the size stays";
	fWindow->Unlock();
}


TEST_F(WindowFixture, TabMovesTheFocusAmongNavigableViewsInTreeOrder)
{
	const uint32 navigable = B_WILL_DRAW | B_NAVIGABLE;
	Probe* group = new Probe(BRect(0, 0, 99, 49), "group", fJournal);
	group->AddChild(new Probe(BRect(0, 0, 9, 9), "first", fJournal, navigable));
	group->AddChild(new Probe(BRect(10, 0, 19, 9), "skipped", fJournal));
	group->AddChild(new Probe(BRect(20, 0, 29, 9), "second", fJournal, navigable));
	fWindow->AddChild(group);
	// Lies below the window's last row, 49, and still takes its turn: the order follows the tree,
	// not what can be seen.
	fWindow->AddChild(new Probe(BRect(0, 60, 9, 69), "third", fJournal, navigable));
	fWindow->Show();

	// Call it with the window locked, as the focus changes on the window's thread.
	auto focusName = [&] {
		BView* focus = fWindow->CurrentFocus();
		return std::string(focus != nullptr ? focus->Name() : "none");
	};
	const char tab[] = {B_TAB, 0};
	std::vector<std::string> forward;
	// Four presses for three navigable views, so the last one shows the focus wrapping round to
	// the first.
	for (int i = 0; i < 4; i++) {
		Inject(MakeKeyDown(tab, 0, 0));
		Settle();
		ASSERT_TRUE(fWindow->Lock());
		forward.push_back(focusName());
		fWindow->Unlock();
	}
	EXPECT_EQ(forward, (std::vector<std::string>{"first", "second", "third", "first"}));

	// The focus is on "first" here, so going backwards wraps to the last view.
	Inject(MakeKeyDown(tab, 0, B_SHIFT_KEY));
	Settle();
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(focusName(), "third");
	fWindow->Unlock();
}


TEST_F(WindowFixture, ChildrenFollowTheirResizingModes)
{
	BView* all = new BView(BRect(10, 10, 89, 39), "all", B_FOLLOW_ALL_SIDES, 0);
	BView* right = new BView(BRect(90, 0, 99, 9), "right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
	BView* fixed = new BView(BRect(0, 0, 4, 4), "fixed", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	fWindow->AddChild(all);
	fWindow->AddChild(right);
	fWindow->AddChild(fixed);
	ASSERT_TRUE(fWindow->Lock());
	// The window grows by 100 across and 30 down. "all" moves its right and bottom edges by that
	// much, to 189 and 69; "right" keeps its width and shifts from 90 to 190. The frames are
	// checked at once, under the same lock.
	fWindow->ResizeTo(199, 79);
	EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, 199, 79));
	EXPECT_EQ(all->Frame(), BRect(10, 10, 189, 69));
	EXPECT_EQ(right->Frame(), BRect(190, 0, 199, 9));
	EXPECT_EQ(fixed->Frame(), BRect(0, 0, 4, 4));
	EXPECT_EQ(fWindow->Frame(), BRect(50, 60, 249, 139));
	fWindow->Unlock();
}


TEST_F(WindowFixture, ConvertsBetweenViewWindowAndScreen)
{
	BView* outer = new BView(BRect(10, 20, 60, 70), "outer", B_FOLLOW_NONE, 0);
	BView* inner = new BView(BRect(5, 6, 15, 16), "inner", B_FOLLOW_NONE, 0);
	outer->AddChild(inner);
	fWindow->AddChild(outer);
	// The sum lists the origins of window, outer and inner view, then the point: 66,88 in total.
	EXPECT_EQ(inner->ConvertToScreen(BPoint(1, 2)), BPoint(50 + 10 + 5 + 1, 60 + 20 + 6 + 2));
	EXPECT_EQ(inner->ConvertFromScreen(BPoint(66, 88)), BPoint(1, 2));
	// Adds the inner view's origin alone: 5 + 1 and 6 + 2.
	EXPECT_EQ(inner->ConvertToParent(BPoint(1, 2)), BPoint(6, 8));
	EXPECT_EQ(inner->Bounds(), BRect(0, 0, 10, 10));
}


TEST(View, ArchiveKeepsFrameNameModeAndFlags)
{
	BView original(BRect(1, 2, 30, 40), "archived", B_FOLLOW_ALL_SIDES,
		B_WILL_DRAW | B_FRAME_EVENTS);
	BMessage archive;
	ASSERT_EQ(original.Archive(&archive), B_OK);
	EXPECT_TRUE(validate_instantiation(&archive, "BView"));
	EXPECT_FALSE(validate_instantiation(&archive, "ZView"));

	BArchivable* object = BView::Instantiate(&archive);
	// Instantiate returns the base type, so the cast also checks that a view was really made. The
	// caller owns it and deletes it below.
	BView* restored = dynamic_cast<BView*>(object);
	ASSERT_NE(restored, nullptr);
	EXPECT_EQ(restored->Frame(), BRect(1, 2, 30, 40));
	EXPECT_STREQ(restored->Name(), "archived");
	EXPECT_EQ(restored->ResizingMode(), static_cast<uint32>(B_FOLLOW_ALL_SIDES));
	EXPECT_EQ(restored->Flags(), static_cast<uint32>(B_WILL_DRAW | B_FRAME_EVENTS));
	delete restored;

	// An archive that names another class is refused with null.
	BMessage other;
	other.AddString("class", "BButton");
	EXPECT_EQ(BView::Instantiate(&other), nullptr);
}


TEST(View, KitConstantsHaveTheirValues)
{
	// Each hex digit ties one edge of the view to an edge of its parent. B_FOLLOW_TOP is 0x1010
	// and B_FOLLOW_LEFT is 0x0202, which combine to 0x1212 below.
	EXPECT_EQ(static_cast<uint32>(B_FOLLOW_ALL_SIDES), 0x1234u);
	EXPECT_EQ(static_cast<uint32>(B_FOLLOW_LEFT | B_FOLLOW_TOP), 0x1212u);
	// Archives carry flags and modes as plain numbers, so changing a constant would change the
	// meaning of archives already written.
	EXPECT_EQ(static_cast<uint32>(B_WILL_DRAW | B_FRAME_EVENTS | B_PULSE_NEEDED), 0x34000000u);
	EXPECT_EQ(static_cast<uint32>(B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP), 0x2C000000u);
	EXPECT_EQ(static_cast<uint32>(B_WILL_DRAW | B_NAVIGABLE), 0x22000000u);
	EXPECT_EQ(static_cast<uint32>(B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS),
		0x00080042u);
	EXPECT_EQ(static_cast<int>(B_TITLED_WINDOW), 1);
}
