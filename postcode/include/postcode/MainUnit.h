#pragma once
// Vindral's window: the postcode lookup and the street search over the
// address service, with their inputs, the output pane and the close button.

#include <QStringList>
#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vindral {
struct ProgramContext;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // context: where the settings, credentials, connections and error boxes
    // of the lookups come from; it must outlive the window.
    explicit TForm1(vindral::ProgramContext& context, QWidget* parent = nullptr);
    ~TForm1() override;

    // The click handlers. PostcodeSearch and ParameterSearch are the two
    // lookups (Lookups.cpp); they run inside the click wrapper, so anything
    // they throw ends up in the error box. Button3Click closes the window.
    // NOLINTBEGIN(readability-identifier-naming): the window's own names
    void PostcodeSearch();
    void ParameterSearch();
    void Button3Click();
    // NOLINTEND(readability-identifier-naming)

    // Empties the output pane.
    void clearOutput();
    // Appends line (UTF-8) to the end of the output pane as one whole line,
    // ended by a line break; text the user left there stays a line of its own.
    void appendOutputLine(const std::string& line);
    // The pane's lines, without the break that ends the last one.
    QStringList outputLines() const;
    // The text of an edit field as UTF-8.
    static std::string fieldText(const QLineEdit* field);
    // Shows the street and the town that a postcode lookup found (UTF-8).
    void setStreet(const std::string& street);
    void setTown(const std::string& town);

    // The controls, named by role; each is also its objectName. The window
    // owns them (they are its children).
    // NOLINTBEGIN(readability-identifier-naming): the window's own names
    QPushButton* Button1;
    QPlainTextEdit* OutputMemo;
    QPushButton* Button2;
    QLineEdit* ePostcd;
    QLineEdit* eHuisnr;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* rStraat;
    QLineEdit* rWpl;
    QLineEdit* zWpl;
    QLineEdit* zStraat;
    QLineEdit* zHuisnr;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QPushButton* Button3;
    // NOLINTEND(readability-identifier-naming)

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs one of the lookups, then has a screen reader say what it found.
    void runLookup(void (TForm1::*lookup)());

    vindral::ProgramContext& context_;
    // The lines written since the pane was last emptied.
    QStringList clickLines_;
    bool centred_ = false;
};
