#include "desktop/WindowFonts.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

#include <mutex>

namespace vindral {

void useMetricCompatibleFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList sans{"Liberation Sans", "Arimo", "Arial"};
        QFont::insertSubstitutions("Microsoft Sans Serif", sans);
        QFont::insertSubstitutions("MS Sans Serif", sans);
        QFont::insertSubstitutions("Courier New", {"Liberation Mono", "Cousine"});
        // Boxes and dialogs use the application font. In the windows' own
        // face, at its default size, start-up opens one font file fewer.
        QFont boxes = QApplication::font();
        boxes.setFamilies(sans);
        QApplication::setFont(boxes);
    });
}

QFont windowsFont(const char* family, int pixelSize, bool bold, bool italic) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace vindral
