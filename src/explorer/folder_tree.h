#pragma once
// `folders`: the folder tree, folders only, with the user's home folder and the
// file system root as its roots. Children are read when a node is expanded.

#include <QTreeWidget>

namespace tavorn {

class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kPathRole = Qt::UserRole;

    explicit FolderTree(QWidget* parent = nullptr);

    // The selected node's folder ("" when none).
    QString currentFolder() const;
    // Expands the tree down to an existing folder and selects it.
    bool selectFolder(const QString& path);
    static QString pathOf(const QTreeWidgetItem* item);

signals:
    // Every change of the selected folder.
    void folderChanged(const QString& folder);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QTreeWidgetItem* addFolder(QTreeWidgetItem* parent, const QString& name, const QString& path);
    void populate(QTreeWidgetItem* item);
    QTreeWidgetItem* childNamed(QTreeWidgetItem* item, const QString& name);

    QTreeWidgetItem* home_ = nullptr;
    QTreeWidgetItem* root_ = nullptr;
};

} // namespace tavorn
