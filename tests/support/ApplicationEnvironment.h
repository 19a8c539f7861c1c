#pragma once
// One QApplication for the whole run of a widget test program, made before
// its first test and removed after its last. A test program registers it
// once, as a global test environment.

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace testsupport {

class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(const char* programName) : name_(programName) {}
    void SetUp() override {
        // Without a display (a run outside CTest, the race checker's runs)
        // the windows draw offscreen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    int argc_ = 1; // QApplication keeps a reference to it
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

} // namespace testsupport
