#pragma once
// The service test window: an output pane and a "Test" button that sends one
// fixed tariff-group request to the application service and lists the errors
// it reports.

#include "desktop/Keyring.h"
#include "servicetest/TSoapConnection.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QPushButton;

namespace vindral {

// Quillet's start-up registration, run once before its window exists: the
// application contract and, although Quillet never calls it, the address
// contract without hosts.
void registerQuilletContracts();

}  // namespace vindral

class TTestZarnForm : public QWidget {
    Q_OBJECT

public:
    // keyring: where TestPassword is looked up before the settings file;
    // nullptr asks no keyring.
    explicit TTestZarnForm(QWidget* parent = nullptr,
                           std::shared_ptr<vindral::Keyring> keyring = vindral::secretServiceKeyring());

    // Children, owned by the window; object names are the same.
    QPlainTextEdit* OutputMemo;
    QPushButton* Button1;
    TSoapConnection* ZarnConnection;

    // The click of Button1, run inside the desktop click wrapper (which shows
    // any exception). Writes the start line, the reported errors and "Klaar".
    // Reads the settings file ($QUILLET_CONFIG or the default) each time.
    void Button1Click(QObject* Sender);

private:
    std::shared_ptr<vindral::Keyring> keyring_;
};
