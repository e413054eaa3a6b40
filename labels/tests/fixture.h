// A throw-away installation for the label program's tests: ZOLAN.INI and a
// forms file in a temporary directory, a main settings file without a
// printer, and the program's globals reset.
#pragma once

#include "labels/etiform.h"
#include "platform/testsupport/scripted.h"
#include "platform/text.h"
#include "wengine/adress.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// The form a line gives.
inline TEtiForm Form(const char* line) {
    TEtiForm f;
    StringToForm(f, line);
    return f;
}

class LabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini = dir.File("ZOLAN.INI");
        forms = dir.File("etidat.dat");
        platform::CopyText(IniFileName, ini);
        CurrentForm = TEtiForm{};
        winIni = dir.File("win.ini");
        if (const char* old = std::getenv("ZOLAN_WININI")) oldWinIni_ = old;
        ::setenv("ZOLAN_WININI", winIni.c_str(), 1);
        WriteWinIni("device=");
    }
    void TearDown() override {
        if (oldWinIni_)
            ::setenv("ZOLAN_WININI", oldWinIni_->c_str(), 1);
        else
            ::unsetenv("ZOLAN_WININI");
        CurrentForm = TEtiForm{};
    }

    // The [windows] section of the main settings file.
    void WriteWinIni(const std::string& lines) {
        testsupport::WriteFileBytes(winIni, "[windows]\r\n" + lines + "\r\n");
    }

    // Windows-1252 bytes, CR LF written as given.
    void WriteIni(const std::string& body) { testsupport::WriteFileBytes(ini, body); }
    void WriteForms(const std::string& body) { testsupport::WriteFileBytes(forms, body); }
    std::string ReadForms() const { return testsupport::ReadFileBytes(forms); }

    testsupport::TempDir dir;
    std::string ini;
    std::string forms;
    std::string winIni;

private:
    std::optional<std::string> oldWinIni_;
};
