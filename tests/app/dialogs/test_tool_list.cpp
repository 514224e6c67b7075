// The read-only tool list's texts, without a display.
#include <gtest/gtest.h>

#include "app/dialogs/tool_list.hpp"
#include "kelvio/machine/machine.hpp"

using namespace kelvio;
using kelvio::app::ToolDialog;

// One fully filled tool is the base: its whole row is compared first, then copies with another
// side, coolant and speed are checked in columns 7, 8 and 10 alone. The file line and the column
// table come last.
TEST(ToolList, RowsAndFileLine) {
    Tool mill;
    mill.place = 3;
    mill.ident = "Freze 8";
    mill.type = "MILL";
    mill.xside = 1;
    mill.diameter = 8;
    mill.length_cutting = 22.5;
    mill.length_total = 60;
    mill.length_intrusion = 0;
    mill.speed = 18000;
    mill.feed = 500;
    mill.zfeed = 300;
    mill.a_min = -360;
    mill.a_max = 360;
    mill.cool_type = 130;
    EXPECT_EQ(ToolDialog::row(mill),
              (std::vector<std::string>{"T3", "Freze 8", "MILL", "8", "22.5", "60", "0", "S18000 / F500 (Z300)", "Üst",
                                        "-360 … 360", "M8"}));
    struct Case {
        int side;
        int cool;
        double speed;
        const char* face;
        const char* coolant;
        const char* speeds;
    };
    // The speed text carries six significant digits, so 2500000 becomes 2.5e+06 and 0.1234567
    // becomes 0.123457. Among the coolant codes used here 130 gives M8, while 0, 1 and 136 give a
    // dash.
    const Case cases[] = {
        {4, 136, 2500000, "4", "-", "S2.5e+06 / F500 (Z300)"},  // an end face shows its number
        {7, 0, 6000, "Serbest", "-", "S6000 / F500 (Z300)"},
        {3, 130, 0.1234567, "Arka", "M8", "S0.123457 / F500 (Z300)"},
        {6, 1, 1, "Alt", "-", "S1 / F500 (Z300)"},
        {2, 130, 1, "Ön", "M8", "S1 / F500 (Z300)"},
    };
    for (const auto& c : cases) {
        // A fresh copy keeps feed 500 and zfeed 300, which the expected speed texts rely on.
        Tool t = mill;
        t.xside = c.side;
        t.cool_type = c.cool;
        t.speed = c.speed;
        auto r = ToolDialog::row(t);
        EXPECT_EQ(r[8], c.face) << c.side;
        EXPECT_EQ(r[10], c.coolant) << c.cool;
        EXPECT_EQ(r[7], c.speeds);
    }
    EXPECT_EQ(ToolDialog::file_line(nullptr), "Takım dosyası: -");
    MachineSetup s;
    s.tool_path = "/opt/machines/MX_340_70/MX_340_70.tool";
    EXPECT_EQ(ToolDialog::file_line(&s), "Takım dosyası: MX_340_70.tool");
    // What follows the last slash is shown, so a scheme and host drop out just as directories do.
    s.tool_path = "kelvio-machine://MX_340_70/MX.tool";
    EXPECT_EQ(ToolDialog::file_line(&s), "Takım dosyası: MX.tool");
    // Must stop the test on failure, because index 7 is read next.
    ASSERT_EQ(ToolDialog::COLS.size(), 11u);
    EXPECT_EQ(ToolDialog::COLS[7].first, "Devir / İlerleme");
    EXPECT_EQ(ToolDialog::COLS[7].second, 190);
}
