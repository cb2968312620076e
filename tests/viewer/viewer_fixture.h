#pragma once
// The viewer beside a main window in a temporary folder.

#include "workbench/mainwin_fixture.h"

#include "viewer/viewer_window.h"

#include <memory>

namespace tavorn::test {

class ViewerWindowTest : public MainWindowTest {
protected:
    void TearDown() override {
        if (vis) vis->hide();
        vis.reset();
        MainWindowTest::TearDown();
    }
    // Shown not modally, at the given outer size (no window manager under Xvfb:
    // the outer size is the window's own).
    void showAt(QSize outer) {
        vis->present(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(vis.get()));
        vis->setWindowState(Qt::WindowNoState);
        vis->resize(outer);
        TAVORN_WAIT_FOR(vis->frameGeometry().size() == outer, 5000);
    }
    std::unique_ptr<Tvis> vis;
};

} // namespace tavorn::test
