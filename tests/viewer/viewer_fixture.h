#pragma once
// The viewer beside a main window in a temporary folder.

#include "workbench/mainwin_fixture.h"

#include "viewer/viewer_window.h"

#include <memory>

namespace tavorn::test {

class ViewerWindowTest : public MainWindowTest {
protected:
    void TearDown() override {
        if (viewer) viewer->hide();
        viewer.reset();
        MainWindowTest::TearDown();
    }
    // Shown not modally, at the given outer size (no window manager under Xvfb:
    // the outer size is the window's own).
    void showAt(QSize outer) {
        viewer->present(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->setWindowState(Qt::WindowNoState);
        viewer->resize(outer);
        TAVORN_WAIT_FOR(viewer->frameGeometry().size() == outer, 5000);
    }
    std::unique_ptr<ViewerWindow> viewer;
};

} // namespace tavorn::test
