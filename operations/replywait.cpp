// The wait that ends a collecting operation: until its reply handler has seen
// the closing marker.

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "console/serialtext.h"
#include "operations/listing.h"
#include "platform/bytes.h"
#include "usb/comVorloUSB.h"

#include <QElapsedTimer>
#include <QLineEdit>

bool TfrmVorloUSBTest::WaitForReplies(TTransferMode Mode)
{
    // Counted in 500 ms passes like a console wait, with the same limit and
    // question; the marker is named as it would be searched for.
    const qint32 limit = vorlo::WaitLimit(edtSerialTimeout->text(), 1);
    const QByteArray text = vorlo::AnsiLower(vorlo::ClosingMarker(Mode));
    // Replies can no longer come: the link is gone or the window is closing.
    const auto hopeless = [this] { return FClosing || Closing() || UsbLinkLost() || !VorloUSB->Connected(); };
    const auto arrived = [this, Mode] { return FMode != Mode; };

    qint32 passes = 0;
    for (;;) {
        if (hopeless())
            return false;
        if (arrived())
            return true;
        if (passes > limit) {
            if (!vorlo::Confirm(this, vorlo::StillWaitingQuestion(text)))
                return arrived();
            passes = 0;
            continue;
        }
        ++passes;
        // One pass: 500 ms, ended early by the batch that brings the marker.
        QElapsedTimer pass;
        pass.start();
        while (pass.elapsed() < 500 && !arrived() && !hopeless())
            PumpEvents(int(500 - pass.elapsed()));
    }
}
