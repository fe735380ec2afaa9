#pragma once
// The serial port settings dialog: port, baud rate, data bits, stop bits,
// parity and flow control of one TComPort. OK applies the choices to the
// component, Cancel leaves it as it was.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TComPort;

class TComSetupFrm : public QDialog {
    Q_OBJECT
public:
    explicit TComSetupFrm(TComPort& comPort, QWidget* parent = nullptr);

    // Shows the dialog modally; returns whether the user chose OK.
    static bool Execute(TComPort& port, QWidget* parent);

    // Applies the choices to the component, then closes the dialog.
    void accept() override;

    QComboBox* cmbPort = nullptr;
    QComboBox* cmbBaudRate = nullptr;
    QSpinBox* spnCustomBaudRate = nullptr;
    QComboBox* cmbDataBits = nullptr;
    QComboBox* cmbStopBits = nullptr;
    QComboBox* cmbParity = nullptr;
    QComboBox* cmbFlowControl = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void ShowSettings();
    void ApplySettings();
    void BaudRateChanged();

    TComPort& FComPort;
};
