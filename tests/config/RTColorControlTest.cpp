// SPDX-License-Identifier: MIT
// The live colour control: every SetValue through the class reports, one
// through the base class by name does not.
#include <ColorControl.h>
#include <LockedWindow.h>

#include "ConfigFixture.h"

namespace {

// Reports go to the recorder; a marker sent behind them says when all
// that was sent has arrived.
class RTColorControlTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fLooper = new BLooper("reports");
		fLooper->AddHandler(&fReports);
		fLooper->Run();
		fControl = new RTColorControl(BPoint(10, 20), new BMessage('nscc'));
		fWindow->AddChild(fControl);
		fControl->SetTarget(BMessenger(&fReports));
	}

	void TearDown() override
	{
		ASSERT_TRUE(fLooper->Lock());
		fLooper->RemoveHandler(&fReports);
		fLooper->Quit();
	}

	// The reports that arrived since `from`.
	size_t ReportsSince(size_t from)
	{
		const size_t marks = Marks();
		EXPECT_EQ(BMessenger(&fReports).SendMessage('mark'), B_OK);
		EXPECT_TRUE(test::WaitFor([&] { return Marks() > marks; }));
		std::vector<BMessage> all = fReports.Messages();
		size_t count = 0;
		for (size_t i = from; i < all.size(); i++)
			count += all[i].what == 'nscc';
		return count;
	}

	size_t Marks() const
	{
		size_t count = 0;
		for (const BMessage& message : fReports.Messages())
			count += message.what == 'mark';
		return count;
	}

	test::LockedWindow fWindow;
	Recorder fReports{"reports"};
	BLooper* fLooper = nullptr;
	RTColorControl* fControl = nullptr;
};

} // namespace


TEST_F(RTColorControlTest, IsBuiltAsTheWindowNeedsIt)
{
	EXPECT_STREQ(fControl->Name(), "ColorControl");
	EXPECT_EQ(fControl->Layout(), B_CELLS_32x8);
	EXPECT_EQ(fControl->CellSize(), 6.0f);
	EXPECT_EQ(fControl->Frame().LeftTop(), BPoint(10, 20));
	ASSERT_NE(fControl->Message(), nullptr);
	EXPECT_EQ(fControl->Message()->what, static_cast<uint32>('nscc'));
}


TEST_F(RTColorControlTest, EverySetValueReportsEvenTheSameValue)
{
	fControl->SetValue(0x11223300);
	EXPECT_EQ(ReportsSince(0), 1u);
	EXPECT_EQ(fControl->Value(), 0x11223300);

	const size_t before = fReports.Count();
	fControl->SetValue(0x11223300);
	EXPECT_EQ(ReportsSince(before), 1u) << "the value it already held";

	// A colour given as a record also goes through the reporting SetValue.
	const size_t again = fReports.Count();
	fControl->SetValue(rgb_color{0x40, 0x50, 0x60, 255});
	EXPECT_EQ(ReportsSince(again), 1u);
	EXPECT_EQ(fControl->Value(), 0x40506000);
}


TEST_F(RTColorControlTest, TheBaseSetValueByNameChangesTheColourSilently)
{
	fControl->BColorControl::SetValue(0x55667700);
	EXPECT_EQ(fControl->Value(), 0x55667700);
	EXPECT_EQ(ReportsSince(0), 0u);
}
