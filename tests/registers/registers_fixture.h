// The register commands and the pages they move the registers between, built
// without the main window (tests/support/console_parts.h: a RecordingDetectorModule,
// services scripted, drive C in a fresh temporary folder), with short names
// for what the register tests touch. Not connected at start.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/console_parts.h"

// Failure messages show texts rather than their bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class RegistersFixture : public ::testing::Test {
protected:
    ConsoleParts& window() { return m_fixture; }
    CSetting& setting() { return window().settingPage(); }
    CAcquisition& acquisition() { return window().acquisitionPage(); }
    RecordingDetectorModule& module() { return m_fixture.module(); }
    ScriptedMessageBoxService& boxes() { return m_fixture.boxes(); }
    ScriptedFileDialogService& files() { return m_fixture.files(); }
    std::filesystem::path drive() const { return m_fixture.driveC(); }
    // Event log texts, newest first.
    QStringList logLines() const { return m_fixture.logTexts(); }

    // Calls sent to the detector since the last clearCalls(), codecs left out.
    std::vector<ModuleCall> sentCalls() const
    {
        std::vector<ModuleCall> sent;
        for (const ModuleCall& call : m_fixture.module().calls())
            if (call.name.rfind("ZELVAR_ChangeTo", 0) != 0)
                sent.push_back(call);
        return sent;
    }

    // The main window's start-up words, as the tests expect them to be.
    static RegisterWords defaultWords()
    {
        return {0x50000067u, 0x00A0001Eu, 0x09C40001u, 0x0FA000C8u,
                0x800A03E8u, 0x0004073Cu, 0x03E80000u};
    }
    static RegisterWords defaultWordsWith(const std::function<void(RegisterWords&)>& change)
    {
        RegisterWords words = defaultWords();
        change(words);
        return words;
    }
    static std::vector<uint32_t> asList(const RegisterWords& w)
    {
        return {w.GateMode, w.GateTimingValue, w.GateTiming, w.ReadyTiming,
                w.ELTiming, w.ChargeTiming,    w.IRCustom};
    }
    static void expectWords(const RegisterWords& expected, const RegisterWords& actual)
    {
        EXPECT_EQ(asList(expected), asList(actual));
    }

private:
    mutable ConsoleParts m_fixture;
};
