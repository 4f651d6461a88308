/*
 * Builds the About dialog from fixed child controls and paints the program's picture behind them.
 * The constructor places every control through dialogRect, which scales dialog-unit positions by
 * the current font's average character width and line height. addLink wraps an address in an HTML
 * anchor and hands it to addLabel, which can widen a rectangle to fit its text. paintEvent redraws
 * the gradient, the tag shape, the title and the etched frame on every paint, sizing them from the
 * dialog itself. The labels draw over the picture with transparent backgrounds.
 */
#include "desktop/aboutdlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#ifndef TAGSMITH_VERSION
// Used only when the build defines no version.
#define TAGSMITH_VERSION "0.0.0"
#endif

namespace {

// The dialog's layout is given in dialog units: a quarter of the average
// character width across, an eighth of the line height down.
constexpr int dialogWidth = 334;
constexpr int dialogHeight = 215;

const char* const supportAddress = "https://tagsmith.example.org/support";
const char* const productAddress = "https://tagsmith.example.org/";

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About Tagsmith"));
    // The fixed size goes through the same font-based conversion as the controls, so a larger font
    // enlarges the whole dialog. For example, an average width of 8 and a height of 16 give
    // 334*8/4 = 668 by 215*16/8 = 430 pixels.
    setFixedSize(dialogRect(0, 0, dialogWidth, dialogHeight).size());

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("c1");
    ok->setDefault(true);
    ok->setGeometry(dialogRect(277, 193, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    addLabel(VersionText(), "c1044", dialogRect(18, 55, 189, 15));
    addLabel(tr("Copyright (C) Fernwick. All rights reserved."), "c1045", dialogRect(17, 191, 190, 15));
    // An empty object name leaves the label unnamed, as addLabel checks.
    addLabel(tr("Support:"), "", dialogRect(17, 101, 32, 8));
    addLink(supportAddress, "c1046", dialogRect(73, 102, 155, 8));
    addLabel(tr("EXIF Product"), "c1078", dialogRect(17, 133, 90, 8));
    addLabel(tr("Tagsmith:"), "", dialogRect(17, 148, 43, 8));
    addLink(productAddress, "c1080", dialogRect(74, 148, 124, 8));
}

QString CAboutDlg::VersionText() const
{
    return tr("Version") + QLatin1Char(' ') + QStringLiteral(TAGSMITH_VERSION);
}

QRect CAboutDlg::dialogRect(int x, int y, int width, int height) const
{
    // Integer division truncates. With an average width of 7 and a height of 15, (18, 55, 189, 15)
    // becomes x 31, y 103, width 330 and height 28 pixels.
    const QFontMetrics metrics(font());
    // Clamped to 1 so that a degenerate font cannot collapse every coordinate to zero. The
    // resulting width and height are also kept at 1 or more.
    const int unitX = std::max(1, metrics.averageCharWidth());
    const int unitY = std::max(1, metrics.height());
    return QRect(x * unitX / 4, y * unitY / 8, std::max(1, width * unitX / 4), std::max(1, height * unitY / 8));
}

QLabel* CAboutDlg::addLabel(const QString& text, const char* objectName, QRect rect)
{
    auto* label = new QLabel(text, this);
    if (objectName && *objectName)
        label->setObjectName(objectName);
    // Lets the painted picture show through behind the text.
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Texts get the room the font needs, whatever the rectangle says.
    rect.setWidth(std::max(rect.width(), label->sizeHint().width()));
    rect.setHeight(std::max(rect.height(), label->sizeHint().height()));
    label->setGeometry(rect);
    return label;
}

QLabel* CAboutDlg::addLink(const QString& address, const char* objectName, QRect rect)
{
    // The repeated %1 puts the escaped address into both the href and the visible text.
    const QString html = QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped());
    QLabel* label = addLabel(html, objectName, rect);
    label->setTextFormat(Qt::RichText);
    // Rich text is forced rather than detected. Together with external links enabled, a click
    // opens the address in the system's browser.
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    return label;
}

// The program's picture, drawn over the whole dialog: a pale sky with a
// price-tag shape carrying the program's initial, and an etched frame.
void CAboutDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();

    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(222, 235, 247));
    sky.setColorAt(1, QColor(250, 250, 245));
    painter.fillRect(area, sky);

    // All picture geometry follows from the dialog's size. At a height of 430 the tag is about 138
    // pixels tall, and its point sits about 220 pixels from the right edge.
    const qreal size = area.height() * 0.32;
    const QPointF origin(area.width() - size * 1.6, area.height() * 0.12);
    QPainterPath tag;
    // Four corners and an apex at mid-height on the left form a rectangle with a pointed end.
    tag.moveTo(origin + QPointF(size * 0.35, 0));
    tag.lineTo(origin + QPointF(size * 1.3, 0));
    tag.lineTo(origin + QPointF(size * 1.3, size));
    tag.lineTo(origin + QPointF(size * 0.35, size));
    tag.lineTo(origin + QPointF(0, size * 0.5));
    tag.closeSubpath();
    painter.setPen(QPen(QColor(120, 86, 40), 2));
    painter.setBrush(QColor(236, 196, 120));
    painter.drawPath(tag);
    painter.setBrush(QColor(250, 250, 245));
    // A small hole in the background colour, drawn near the point.
    painter.drawEllipse(origin + QPointF(size * 0.3, size * 0.5), size * 0.07, size * 0.07);
    QFont initial = font();
    initial.setBold(true);
    initial.setPixelSize(int(size * 0.6));
    painter.setFont(initial);
    painter.setPen(QColor(120, 86, 40));
    painter.drawText(QRectF(origin + QPointF(size * 0.45, 0), QSizeF(size * 0.85, size)), Qt::AlignCenter, "T");

    QFont title = font();
    title.setBold(true);
    title.setPixelSize(int(area.height() * 0.09));
    painter.setFont(title);
    painter.setPen(QColor(40, 60, 90));
    const QRect titleRect = dialogRect(17, 20, 200, 30);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, tr("Tagsmith"));

    // The etched edge: a dark line with a light one inside it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -2, -2));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
