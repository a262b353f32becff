#include "Marovindle/Frame/ApplicationStyle.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTranslator>
#include <algorithm>

namespace Application {

namespace {

// Fusion sizes a menu item's check column at a fixed width but paints it 0.79 times as wide as the
// item is high when that is wider, and the elision of the item's text counts its mnemonic marker as
// a character. With fonts taller than the platform's small default the widest item of a menu lost the
// middle of its text to an ellipsis; each item gets the room Fusion takes from its text.
class CApplicationStyle final : public QProxyStyle {
public:
    CApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator)
            size.rwidth() += PaintedExtraWidth(*item, size.height());
        return size;
    }

private:
    static int PaintedExtraWidth(const QStyleOptionMenuItem& item, int height) {
        // The check column Fusion reserves, in pixels of the font's resolution.
        const int reserved =
            std::max(item.maxIconWidth, static_cast<int>(21 * item.fontMetrics.fontDpi() / 96));
        const int painted = static_cast<int>(height * 0.79);
        const int mnemonic = item.text.contains(u'&') ? item.fontMetrics.horizontalAdvance(u'&') : 0;
        return std::max(0, painted - reserved) + mnemonic;
    }
};

} // namespace

QStyle* CreateApplicationStyle() {
    return new CApplicationStyle;
}

void SetApplicationFont() {
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

void LimitWidgetPixmapCache() {
    constexpr int CacheKibibytes = 1024;
    QPixmapCache::setCacheLimit(CacheKibibytes);
}

bool InstallQtTranslations() {
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    if (!pTranslator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete pTranslator;
        return false;
    }
    QCoreApplication::installTranslator(pTranslator);
    return true;
}

} // namespace Application
