/*
 * Shows the folders in a tree that reads the disk lazily: expanding a node fills in its children,
 * and a change of current node is announced with that node's path. Each node carries its full path
 * as item data, and a second data role marks the nodes already read. Selecting a folder by path
 * walks down from one of the two roots, filling each level on the way, and ends in the same change
 * of current node that a click causes.
 */
#include "explorer/folder_tree.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>

namespace tavorn {

namespace {
constexpr int kPopulatedRole = Qt::UserRole + 1;
}

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("pasta"));
    setColumnCount(1);
    header()->hide();
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(true);
    home_ = addFolder(nullptr, QStringLiteral("Pasta pessoal"), QDir::cleanPath(QDir::homePath()));
    home_->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
    root_ = addFolder(nullptr, QStringLiteral("Sistema de arquivos"), QStringLiteral("/"));
    root_->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Drive));
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { populate(item); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        emit folderChanged(pathOf(now));
    });
}

QString FolderTree::pathOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toString() : QString();
}

QString FolderTree::currentFolder() const { return pathOf(currentItem()); }

QTreeWidgetItem* FolderTree::addFolder(QTreeWidgetItem* parent, const QString& name, const QString& path) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, name);
    item->setToolTip(0, path);
    item->setData(0, kPathRole, path);
    item->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
    // Shows the arrow before the children are known; without it an unread folder could not be
    // expanded, and so would never be filled.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// Reads a node's subfolders once; later expansions return at the flag.
void FolderTree::populate(QTreeWidgetItem* item) {
    if (item->data(0, kPopulatedRole).toBool()) return;
    item->setData(0, kPopulatedRole, true);
    const QString path = pathOf(item);
    const QStringList names =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString& name : names) {
        if (!childNamed(item, name))
            addFolder(item, name, path.endsWith(QChar('/')) ? path + name : path + QChar('/') + name);
    }
    // From here the arrow depends on real children, so a folder without subfolders loses it.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* FolderTree::childNamed(QTreeWidgetItem* item, const QString& name) {
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->text(0) == name) return item->child(i);
    return nullptr;
}

bool FolderTree::selectFolder(const QString& given) {
    // Made absolute and cleaned, so that it compares with the home path, which was cleaned the
    // same way.
    const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    if (!QFileInfo(path).isDir()) return false;
    const QString homePath = pathOf(home_);
    QTreeWidgetItem* item = root_;
    QString rest = path.mid(1);
    // The added slash keeps "/home/ana" from claiming "/home/anabela". With that home,
    // "/home/ana/fotos/2020" leaves "fotos/2020" to walk, and the home itself leaves nothing, so
    // its root node is selected.
    if (path == homePath || path.startsWith(homePath + QChar('/'))) {
        item = home_;
        rest = path.mid(homePath.size() + 1);
    }
    for (const QString& name : rest.split(QChar('/'), Qt::SkipEmptyParts)) {
        // Filled before the search, so that a child is added by hand only when the listing left it
        // out.
        populate(item);
        QTreeWidgetItem* child = childNamed(item, name);
        // Hidden folders are not shown by themselves but can be reached.
        if (!child) {
            const QString parent = pathOf(item);
            child = addFolder(item, name, parent.endsWith(QChar('/')) ? parent + name : parent + QChar('/') + name);
        }
        item->setExpanded(true);
        item = child;
    }
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}

void FolderTree::mousePressEvent(QMouseEvent* e) {
    // A right click selects the node under the pointer, as a left click does.
    if (e->button() == Qt::RightButton)
        if (QTreeWidgetItem* item = itemAt(e->position().toPoint())) setCurrentItem(item);
    QTreeWidget::mousePressEvent(e);
}

} // namespace tavorn
