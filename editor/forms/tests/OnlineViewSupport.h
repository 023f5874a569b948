#pragma once
// Test support for the online view against a served project: what its
// labels show, and a wait for a quality (and value) with the event loop
// running.

#include "editor/forms/OnlineDialog.h"
#include "editor/forms/tests/EventLoopWait.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace editor::test
{
inline std::string LabelText(const frmOnline& view, int nLabel)
{
    return view.Label(nLabel).text().toStdString();
}

// Runs the event loop until the view shows the quality (and the value, when
// one is given); otherwise says what it shows.
inline ::testing::AssertionResult Shows(const frmOnline& view, const std::string& szQuality,
                                        const std::string& szValue = {},
                                        std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    if (ProcessEventsUntil(
            [&]
            {
                return LabelText(view, forms::lblQuality) == szQuality &&
                       (szValue.empty() || LabelText(view, forms::lblValue) == szValue);
            },
            limit))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the view shows " << LabelText(view, forms::lblValue)
                                         << "|" << LabelText(view, forms::lblQuality);
}
} // namespace editor::test
