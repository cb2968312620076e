#pragma once
// The viewer beside a main window in a temporary folder.

#include "workbench/mainwin_fixture.h"

#include "viewer/viewer_window.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace tavorn::test {

class ViewerWindowTest : public MainWindowTest {
protected:
    void TearDown() override {
        if (viewer) viewer->hide();
        viewer.reset();
        MainWindowTest::TearDown();
    }
    // `picture` shown as the workbench shows it (not modally), at the given
    // outer size (no window manager under Xvfb: the outer size is the window's own).
    void showAt(const Picture& picture, QSize outer) {
        const Picture copy = picture; // may be the viewer's own
        viewer->showPicture(&copy, ViewerMode::Workbench);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->setWindowState(Qt::WindowNoState);
        viewer->resize(outer);
        TAVORN_WAIT_FOR(viewer->frameGeometry().size() == outer, 5000);
    }
    // The same picture again.
    void showAgainAt(QSize outer) { showAt(viewer->heldPicture(), outer); }
    // Runs `check` while `picture` is up in the modal mode, then closes it.
    void whileShownAlone(const Picture& picture, const std::function<void()>& check) {
        bool ran = false;
        QTimer::singleShot(0, viewer.get(), [&] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
            check();
            ran = true;
            viewer->close();
        });
        viewer->showPicture(&picture, ViewerMode::Single);
        EXPECT_TRUE(ran);
    }
    std::unique_ptr<ViewerWindow> viewer;
};

} // namespace tavorn::test
