#pragma once
// For GoogleTest programs that drive Qt widgets: one QApplication for the
// whole run, and QString values printed readably in failure messages.
// Include it from one source file of a test program.

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks it up by this name
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vindral {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "gtest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline const auto* const kQtTestEnvironment = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace vindral
