// A throw-away installation for the label program's tests: ZOLAN.INI and a
// forms file in a temporary directory, and the program's globals reset.
#pragma once

#include "labels/etiform.h"
#include "platform/testsupport/scripted.h"
#include "platform/text.h"
#include "wengine/adress.h"

#include <gtest/gtest.h>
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
    }
    void TearDown() override { CurrentForm = TEtiForm{}; }

    // Windows-1252 bytes, CR LF written as given.
    void WriteIni(const std::string& body) { testsupport::WriteFileBytes(ini, body); }
    void WriteForms(const std::string& body) { testsupport::WriteFileBytes(forms, body); }
    std::string ReadForms() const { return testsupport::ReadFileBytes(forms); }

    testsupport::TempDir dir;
    std::string ini;
    std::string forms;
};
