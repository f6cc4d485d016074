#include "app/window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace quillorn {
namespace {

// The role a widget reports in place of the one Qt gives its class (a plain QWidget is a
// "client", which at-spi shows as a filler, not as a window a screen reader announces).
constexpr char kRoleProperty[] = "quillornAccessibleRole";

QAccessibleInterface* WidgetWithGivenRole(const QString& /*className*/, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  const QVariant role = object->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object),
                               static_cast<QAccessible::Role>(role.toInt()));
}

void GiveRole(QWidget* widget, QAccessible::Role role) {
  widget->setProperty(kRoleProperty, static_cast<int>(role));
  // An interface made before the role was given would be kept in Qt's cache with the old one.
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
      made != nullptr && made->role() != role) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

// "英文:" names its box "英文".
QString NameFromLabel(const QString& text) {
  QString name = text.trimmed();
  while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
  return name.trimmed();
}

}  // namespace

bool MakeWindowAccessible(QWidget* window) {
  static const bool installed = [] {
    QAccessible::installFactory(WidgetWithGivenRole);
    return true;
  }();
  (void)installed;
  if (window == nullptr) return false;
  bool complete = true;
  const auto find = [&](const char* name) {
    auto* widget = window->findChild<QWidget*>(QString::fromUtf8(name));
    if (widget == nullptr) complete = false;
    return widget;
  };

  // Its name is its title (QAccessibleWidget names a window so), which stays current.
  GiveRole(window, QAccessible::Window);

  // Each label names the control beside it and is reported as its label.
  const struct {
    const char* label;
    const char* control;
  } labelled[] = {{"透明标签3", "滑块条_音量"},
                  {"透明标签5", "滑块条_语速"},
                  {"透明标签4", "组合框_语音库"},
                  {"标签1", "编辑框1"}};
  for (const auto& pair : labelled) {
    auto* label = qobject_cast<QLabel*>(find(pair.label));
    QWidget* control = find(pair.control);
    if (label == nullptr || control == nullptr) {
      complete = false;
      continue;
    }
    label->setBuddy(control);
    control->setAccessibleName(NameFromLabel(label->text()));
  }

  // Controls with no label of their own.
  const struct {
    const char* control;
    const char* name;
    QAccessible::Role role;  // NoRole: the one of its class
  } named[] = {{"编辑框2", "译文", QAccessible::NoRole},
               {"分隔条1", "分隔条", QAccessible::Separator},
               {"工具条1", "工具条", QAccessible::ToolBar}};
  for (const auto& entry : named) {
    QWidget* control = find(entry.control);
    if (control == nullptr) continue;
    control->setAccessibleName(QString::fromUtf8(entry.name));
    if (entry.role != QAccessible::NoRole) GiveRole(control, entry.role);
  }
  return complete;
}

}  // namespace quillorn
