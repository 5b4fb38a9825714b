#pragma once
// The service test window: an output pane and a "Test" button that sends one
// fixed tariff-group request to the application service and lists the errors
// it reports.

#include "servicetest/TSoapConnection.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace vindral {

struct ProgramContext;

// Quillet's start-up registration, run once before its window exists: the
// application contract and, although Quillet never calls it, the address
// contract without hosts.
void registerQuilletContracts();

// Quillet's context on the desktop: QUILLET_CONFIG or the usual place for
// its settings.
ProgramContext quilletContext();

}  // namespace vindral

class TTestZarnForm : public QWidget {
    Q_OBJECT

public:
    // context: where the settings, credentials, connections and error boxes
    // of the test come from; it must outlive the window.
    explicit TTestZarnForm(vindral::ProgramContext& context, QWidget* parent = nullptr);

    // NOLINTBEGIN(readability-identifier-naming): the window's own names

    // Children, owned by the window; object names are the same.
    QPlainTextEdit* OutputMemo;
    QPushButton* Button1;
    TSoapConnection* ZarnConnection;

    // The click of Button1, run inside the desktop click wrapper (which shows
    // any exception). Writes the start line, the reported errors and "Klaar".
    // Reads the context's settings file each time.
    void Button1Click(QObject* Sender);

    // NOLINTEND(readability-identifier-naming)

private:
    // Button1Click's steps; an abandoned test adds a line saying so.
    void testRequest();

    vindral::ProgramContext& context_;
};
