// The configuration read from the pages and sent: the Setting page is read
// (each record limited, and the limited value shown) before the option view
// clears or sets "F6" and gives its mask, and what was read is what goes out
// in one ZELVAR_SetConfig.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers/configuration_from_pages.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"
#include "tests/registers/registers_fixture.h"

using namespace setting_ids;

namespace {

// The Acquisition page as the option view, noting each read with what the
// Setting page's CPVCAP edit shows at that moment.
class WatchedOptions : public RegisterOptionView {
public:
    WatchedOptions(CAcquisition& page, CSetting& setting) : m_page(page), m_setting(setting) { }

    void ShowOption(uint32_t value) override { m_page.ShowOption(value); }
    uint32_t ReadOptionClearF6() override
    {
        note("clear F6");
        return m_page.ReadOptionClearF6();
    }
    uint32_t ReadOptionSetF6() override
    {
        note("set F6");
        return m_page.ReadOptionSetF6();
    }
    ReadyCommandRecord GetReadyCommand() override { return m_page.GetReadyCommand(); }
    void ShowReadyCommand(const ReadyCommandRecord& record) override
    {
        m_page.ShowReadyCommand(record);
    }

    std::vector<std::string> reads;

private:
    void note(const std::string& read)
    {
        reads.push_back(read + " with CPVCAP " + m_setting.GetDlgItemText(kIdCpvCap).toStdString());
    }

    CAcquisition& m_page;
    CSetting& m_setting;
};

using DetectorConfigurationTest = RegistersFixture;

TEST_F(DetectorConfigurationTest, TheSettingPageIsReadBeforeTheOptionsAndBothAreSent)
{
    // CPVCAP sits in bits 16..30 of GateTimingValue beside the default's 0x1E:
    // 8192 (9000 limited) gives 0x2000001E, 30 gives 0x001E001E.
    const struct {
        const char* name;
        OptionF6 f6;
        uint32_t boxes; // the option mask shown before the read
        const char* cpvCap;
        std::string read;
        uint32_t gateTimingValue;
        uint32_t option;
    } cases[] = {
        {"all boxes, F6 cleared, CPVCAP limited", OptionF6::Clear, 0xFF, "9000",
         "clear F6 with CPVCAP 8192", 0x2000001E, 0xBF},
        {"no box, F6 set", OptionF6::Set, 0x00, "30", "set F6 with CPVCAP 30", 0x001E001E, 0x40},
        {"only F6, cleared", OptionF6::Clear, 0x40, "30", "clear F6 with CPVCAP 30", 0x001E001E,
         0x00},
        {"F0 and F2 kept, F6 set, CPVCAP limited", OptionF6::Set, 0x05, "9000",
         "set F6 with CPVCAP 8192", 0x2000001E, 0x45},
    };
    WatchedOptions options(acquisition(), setting());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting().ShowRegisterWords(defaultWords());
        setting().SetDlgItemText(kIdCpvCap, c.cpvCap);
        acquisition().ShowOption(c.boxes);
        options.reads.clear();
        module().clearCalls();

        const DetectorConfiguration configuration =
            ReadDetectorConfiguration(setting(), options, c.f6);
        EXPECT_EQ(options.reads, std::vector<std::string>{c.read});
        const RegisterWords words =
            defaultWordsWith([&](RegisterWords& w) { w.GateTimingValue = c.gateTimingValue; });
        expectWords(words, configuration.words);
        EXPECT_EQ(configuration.option, c.option);
        EXPECT_EQ(acquisition().IsChecked(acquisition_ids::kIdOptionF6), c.f6 == OptionF6::Set);

        EXPECT_EQ(SendConfiguration(module(), 3, configuration), 0);
        const std::vector<ModuleCall> sent = sentCalls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].name, "ZELVAR_SetConfig");
        std::vector<int64_t> numbers{3};
        for (uint32_t word : asList(words))
            numbers.push_back(word);
        numbers.push_back(c.option);
        EXPECT_EQ(sent[0].numbers, numbers);
    }
}

} // namespace
