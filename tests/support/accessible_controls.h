#pragma once
// A window's controls as a screen reader lists them: every control a person
// can operate (hidden ones too, since a panel shown later is read the same
// way), with its role and name.

#include "platform/accessibility.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <vector>

namespace tavorn::test {

struct AccessibleControl {
    QString objectName;
    QAccessible::Role role;
    QString name;
};

inline bool isOperable(QAccessible::Role r) {
    switch (r) {
    case QAccessible::Button:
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

inline void collectOperable(QAccessibleInterface* iface, std::vector<AccessibleControl>& out, int depth) {
    if (!iface || depth > 64) return;
    if (isOperable(iface->role())) {
        QObject* o = iface->object();
        out.push_back({o ? o->objectName() : QString(), iface->role(), iface->text(QAccessible::Name)});
    }
    for (int i = 0; i < iface->childCount(); ++i) collectOperable(iface->child(i), out, depth + 1);
}

// The window after the pass the program makes on every window it shows.
inline std::vector<AccessibleControl> operableControls(QWidget* window) {
    makeAccessible(window);
    std::vector<AccessibleControl> out;
    collectOperable(QAccessible::queryAccessibleInterface(window), out, 0);
    return out;
}

// One control's role and name, as a screen reader reads it.
inline AccessibleControl accessibleOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface) return {w->objectName(), QAccessible::NoRole, QString()};
    return {w->objectName(), iface->role(), iface->text(QAccessible::Name)};
}

} // namespace tavorn::test
