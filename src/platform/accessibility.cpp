#include "platform/accessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace tavorn {

namespace {

constexpr const char* kClickable = "tavornClickableName";
constexpr const char* kHint = "tavornHint"; // the main window's hint property

QString stripped(QString text) {
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// Plain widgets that act as buttons are buttons to a screen reader.
class ClickableAccessible : public QAccessibleWidget {
public:
    explicit ClickableAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->property(kClickable).toString();
        return QAccessibleWidget::text(t);
    }
};

// Marked ones, and plain widgets with a hint and a clicked() signal (the
// pictures of our title bars and button strips).
QAccessibleInterface* clickableFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || qobject_cast<QAbstractButton*>(w)) return nullptr;
    if (!w->property(kClickable).toString().isEmpty()) return new ClickableAccessible(w);
    // One-letter hints are the main window's hover markers, not names.
    if (stripped(w->property(kHint).toString()).size() > 1 && w->metaObject()->indexOfSignal("clicked()") >= 0) {
        w->setProperty(kClickable, stripped(w->property(kHint).toString()));
        return new ClickableAccessible(w);
    }
    return nullptr;
}

bool isEditLike(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

QPoint placeIn(const QWidget* w, const QWidget* window) { return w->mapTo(window, QPoint(0, 0)); }

// A label just left of an edit on its row, or just above it, names it.
void pointLabelsAtEdits(QWidget* window) {
    const auto labels = window->findChildren<QLabel*>();
    for (QWidget* edit : window->findChildren<QWidget*>()) {
        if (!isEditLike(edit) || edit->parentWidget() == nullptr || qobject_cast<QComboBox*>(edit->parentWidget()))
            continue;
        bool hasBuddy = std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == edit; });
        if (hasBuddy) continue;
        const QRect e(placeIn(edit, window), edit->size());
        QLabel* best = nullptr;
        int bestDistance = 1 << 30;
        for (QLabel* l : labels) {
            // A label clicked as a button is no caption of its neighbour.
            if (l->buddy() || stripped(l->text()).isEmpty() || !l->property(kClickable).toString().isEmpty()) continue;
            const QRect r(placeIn(l, window), l->size());
            int distance = -1;
            const bool sameRow = r.bottom() >= e.top() && r.top() <= e.bottom();
            if (sameRow && r.right() <= e.left() + 2) distance = e.left() - r.right();
            else if (r.bottom() <= e.top() + 2 && r.left() < e.right() && r.right() > e.left() - 8)
                distance = (e.top() - r.bottom()) * 2 + 1;
            if (distance >= 0 && distance < 120 && distance < bestDistance) best = l, bestDistance = distance;
        }
        if (best) best->setBuddy(edit);
    }
}

QString nameFromBuddy(const QWidget* w, const QWidget* window) {
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() == w) return stripped(l->text());
    return {};
}

void nameControls(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->accessibleName().isEmpty()) continue;
        QString name;
        // A button that shows only its icon is known by its hint, not its hidden caption.
        auto* tool = qobject_cast<QToolButton*>(w);
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) name = stripped(w->property(kHint).toString());
        if (name.isEmpty())
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                // Qt reads a plain caption itself, as it is at the moment: a
                // caption that changes ("atual", "original") must not be frozen.
                QString plain = b->text();
                plain.remove(QLatin1Char('&'));
                if (!plain.isEmpty() && plain == stripped(plain)) continue;
                name = stripped(b->text());
            }
        if (name.isEmpty() && isEditLike(w)) name = nameFromBuddy(w, window);
        if (name.isEmpty()) name = stripped(w->property(kHint).toString());
        if (name.isEmpty()) name = stripped(w->toolTip());
        if (name.isEmpty()) {
            if (auto* e = qobject_cast<QLineEdit*>(w)) name = stripped(e->placeholderText());
        }
        if (!name.isEmpty()) w->setAccessibleName(name);
    }
}

// Focusable controls in reading order: rows (by their top, within a few
// pixels) from top to bottom, each from left to right.
void orderTabs(QWidget* window) {
    QList<QWidget*> chain;
    for (QWidget* w : window->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->window() == window &&
            !qobject_cast<QComboBox*>(w->parentWidget()) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            chain << w;
    std::stable_sort(chain.begin(), chain.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = placeIn(a, window), pb = placeIn(b, window);
        if (std::abs(pa.y() - pb.y()) > 6) return pa.y() < pb.y();
        return pa.x() < pb.x();
    });
    for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->isWindow()) makeAccessible(w);
        }
        return false;
    }
};

bool isOperableRole(QAccessible::Role r) {
    switch (r) {
    case QAccessible::Button: // also PushButton
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

void collectUnnamed(QAccessibleInterface* iface, QStringList& out, int depth) {
    if (!iface || depth > 64) return;
    // Hidden controls count too: a panel shown later must be named already.
    if (isOperableRole(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* o = iface->object();
        out << QStringLiteral("%1 (%2)").arg(o ? o->objectName() : QStringLiteral("?")).arg(int(iface->role()));
    }
    for (int i = 0; i < iface->childCount(); ++i) collectUnnamed(iface->child(i), out, depth + 1);
}

void installClickableFactory() {
    static bool factory = (QAccessible::installFactory(clickableFactory), true);
    (void)factory;
}

} // namespace

void installAccessibility(QObject* application) {
    installClickableFactory();
    application->installEventFilter(new ShowWatcher(application));
}

void makeAccessible(QWidget* window) {
    installClickableFactory();
    pointLabelsAtEdits(window);
    nameControls(window);
    orderTabs(window);
}

QStringList unnamedControls(QWidget* window) {
    QStringList out;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), out, 0);
    return out;
}

void setClickableName(QWidget* w, const QString& name) {
    installClickableFactory();
    w->setProperty(kClickable, name);
    // An interface made before the mark (as a label) would be kept for good.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w);
    if (made && !dynamic_cast<ClickableAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace tavorn
