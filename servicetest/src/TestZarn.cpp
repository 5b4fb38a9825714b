#include "servicetest/TestZarn.h"

#include "QuilletSettings.h"
#include "desktop/Announcement.h"
#include "desktop/Click.h"
#include "desktop/OutputPane.h"
#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "desktop/WindowFonts.h"
#include "soap/soap.h"
#include "verzaanvraag/verzaanvraag.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

namespace vindral {
void registerQuilletContracts() {
    // Button1Click hands these registries to its port, so both contracts have to be in them before
    // the first click.
    registerAddressContract(invRegistry(), remTypeRegistry(), AddressServiceSettings{});
    registerApplicationContract(invRegistry(), remTypeRegistry());
}

ProgramContext quilletContext() {
    ProgramContext context = desktopContext("Quillet", "QUILLET_CONFIG");
    context.endpointSettings = {"ApplicationServiceHost", "ApplicationServicePort"};
    return context;
}

}  // namespace vindral

using namespace vindral;

TTestZarnForm::TTestZarnForm(ProgramContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    useMetricCompatibleFonts();
    setObjectName(QStringLiteral("TestZarnForm"));
    setWindowTitle(QStringLiteral("Test webservices Zarn"));
    setFont(windowsFont("MS Sans Serif", 11));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    OutputMemo = new QPlainTextEdit(this);
    OutputMemo->setObjectName(QStringLiteral("OutputMemo"));
    OutputMemo->setGeometry(8, 8, 489, 249);
    OutputMemo->setFont(windowsFont("Courier New", 13, true, true));
    OutputMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    OutputMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OutputMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the button, as in any other field.
    OutputMemo->setTabChangesFocus(true);

    Button1 = new QPushButton(QStringLiteral("Test"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(208, 272, 81, 41);
    setTabOrder(OutputMemo, Button1);
    connectClick(
        context_, Button1,
        [this] {
            const QTextDocument* doc = OutputMemo->document();
            // The click's first line says that it starts; the lines after it
            // are its answer, spoken however the click ends.
            const int answerFrom = (doc->isEmpty() ? 0 : doc->blockCount()) + 1;
            struct SpeakWhenDone {
                TTestZarnForm& form;
                const QTextDocument* doc;
                int from;
                ~SpeakWhenDone() {
                    QStringList lines;
                    for (QTextBlock b = doc->findBlockByNumber(from); b.isValid(); b = b.next()) lines.append(b.text());
                    announce(form, announcementOf(lines));
                }
            } speak{*this, doc, answerFrom};
            Button1Click(Button1);
        },
        ClickCursor::Busy);

    OutputMemo->setAccessibleName(QStringLiteral("Testresultaten"));
    OutputMemo->setAccessibleDescription(
        QStringLiteral("Een regel bij het begin van elk testverzoek, de fouten die de dienst meldt, en een regel aan "
                       "het eind."));
    Button1->setAccessibleDescription(QStringLiteral("Stuurt het testverzoek naar de aanvraagdienst."));
    setProgramIconOnceShown(*this, QStringLiteral("quillet"));
    reportAsWindow(*this);

    ZarnConnection = new TSoapConnection(this);
    ZarnConnection->setObjectName(QStringLiteral("ZarnConnection"));
    ZarnConnection->setServerInterface(QStringLiteral("IAppServerSOAP - {C99F4735-D6D2-495C-8CA2-E53E5A439E61}"));
    ZarnConnection->setUseSOAPAdapter(true);

    setFixedSize(511, 330);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    OutputMemo->setFocus();
}

void TTestZarnForm::Button1Click(QObject* /*Sender*/) {
    try {
        testRequest();
    } catch (const ClickAbandoned&) {
        // After Escape: a test abandoned, not one still running.
        OutputMemo->appendPlainText(QStringLiteral("Test afgebroken"));
        throw;
    }
}

void TTestZarnForm::testRequest() {
    OutputMemo->appendPlainText(QStringLiteral("Tariefsoorten ophalen"));
    const ShowPaneFromWhenDone show(OutputMemo, OutputMemo->document()->blockCount() - 1);

    ArrayOfgettariefgroep_ttWsAanvraagRow ttWsAanvraag;
    auto row = std::make_unique<gettariefgroep_ttWsAanvraagRow>();
    row->w100_prdcd = "01";
    row->w100_dlrnr = "00250";
    row->w100_ingdt = "01022008";
    ttWsAanvraag.push_back(std::move(row));

    ArrayOfgettariefgroep_ttTarWsRow ttTarWs;
    ArrayOfgettariefgroep_ttDefinitionsRow ttDefinitions;
    ArrayOfgettariefgroep_ttLandRow ttLand;
    ArrayOfgettariefgroep_ttErrorRow ttError;
    bool plError = false;

    // Read afresh at every click: a fix the user makes counts at once.
    const QuilletSettings settings = readQuilletSettings(readSettings(context_));
    traceSecret(context_, settings.password);

    // Everything above and the port below are released when this scope ends,
    // whether it ends here or by an exception; the port takes its proxy along.
    const std::shared_ptr<verzaanvraagObj> port =
        GetApplicationPort(settings.application, invRegistry(), remTypeRegistry(), false, {},
                           newProxy(context_, settings.application).get());
    port->gettariefgroep(settings.serviceId, settings.password, ttWsAanvraag, ttTarWs, ttDefinitions, ttLand, plError,
                         ttError);

    if (plError && !ttError.empty()) {
        for (const auto& error : ttError) {
            // A nil row has nothing to show.
            if (error) OutputMemo->appendPlainText(QStringLiteral("Fout: ") + QString::fromStdString(error->ErrorMsg));
        }
    }
    OutputMemo->appendPlainText(QStringLiteral("Klaar"));
}
