/*
 * Edits the settings of one port component in a modal form. Opening copies the component's fields
 * into the widgets and OK copies them back, so until then edits live in the widgets alone and
 * Cancel has nothing to undo. Enumerated settings travel as combo box indexes, cast from and to
 * their enumerations, so the order of the items must match the enumeration's values. The form
 * keeps a reference to the component, which must outlive it.
 */
#include "app/comsetupdialog.h"

#include "platform/comport.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace {

// The combo boxes list the words in the order of their enumeration, so an
// item's index is the setting's value.
template <typename T>
QComboBox* WordCombo(QWidget* parent, const QString& name, T last, QString (*toStr)(T))
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    // The last value is included, so a box gets int(last) + 1 items. A new value added after it
    // needs the caller's last argument raised, or the box cannot offer it.
    for (int i = 0; i <= int(last); ++i)
        combo->addItem(toStr(static_cast<T>(i)));
    return combo;
}

} // namespace

TComSetupFrm::TComSetupFrm(TComPort& comPort, QWidget* parent)
    : QDialog(parent)
    , FComPort(comPort)
{
    setObjectName(QStringLiteral("ComSetupFrm"));
    setWindowTitle(QStringLiteral("Setup"));

    // Pseudo-terminals and symlinks to them are never listed, so the port is
    // free text as well as a choice of the machine's serial ports.
    cmbPort = new QComboBox(this);
    cmbPort->setObjectName(QStringLiteral("cmbPort"));
    cmbPort->setEditable(true);
    // Without this, Enter on a typed port name would add it to the list as if it were one of the
    // machine's ports.
    cmbPort->setInsertPolicy(QComboBox::NoInsert);
    for (const TSerialPortInfo& info : ListSerialPorts()) {
        // The item's text is what ends up in the component's Port, so the description goes into a
        // tooltip instead of beside the name.
        cmbPort->addItem(info.Name);
        if (!info.Description.isEmpty())
            cmbPort->setItemData(cmbPort->count() - 1, info.Description, Qt::ToolTipRole);
    }

    cmbBaudRate = WordCombo(this, QStringLiteral("cmbBaudRate"), TBaudRate::br256000, BaudRateToStr);
    spnCustomBaudRate = new QSpinBox(this);
    spnCustomBaudRate->setObjectName(QStringLiteral("spnCustomBaudRate"));
    // The spin box clamps to this range: a component holding 0 shows as 1, and OK then stores 1.
    spnCustomBaudRate->setRange(1, INT_MAX);
    cmbDataBits = WordCombo(this, QStringLiteral("cmbDataBits"), TDataBits::dbEight, DataBitsToStr);
    cmbStopBits = WordCombo(this, QStringLiteral("cmbStopBits"), TStopBits::sbTwoStopBits, StopBitsToStr);
    cmbParity = WordCombo(this, QStringLiteral("cmbParity"), TParityBits::prSpace, ParityToStr);
    cmbFlowControl = WordCombo(this, QStringLiteral("cmbFlowControl"), TFlowControl::fcCustom, FlowControlToStr);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* baudRow = new QHBoxLayout;
    baudRow->addWidget(cmbBaudRate, 1);
    baudRow->addWidget(spnCustomBaudRate, 1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Port"), cmbPort);
    form->addRow(QStringLiteral("Baud rate"), baudRow);
    form->addRow(QStringLiteral("Data bits"), cmbDataBits);
    form->addRow(QStringLiteral("Stop bits"), cmbStopBits);
    form->addRow(QStringLiteral("Parity"), cmbParity);
    form->addRow(QStringLiteral("Flow control"), cmbFlowControl);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(cmbBaudRate, &QComboBox::currentIndexChanged, this, &TComSetupFrm::BaudRateChanged);
    connect(btnOK, &QPushButton::clicked, this, &TComSetupFrm::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TComSetupFrm::reject);

    ShowSettings();
}

bool TComSetupFrm::Execute(TComPort& port, QWidget* parent)
{
    TComSetupFrm dialog(port, parent);
    return dialog.exec() == QDialog::Accepted;
}

void TComSetupFrm::accept()
{
    // The settings are stored before the dialog closes, so the component is up to date by the time
    // Execute returns true.
    ApplySettings();
    QDialog::accept();
}

void TComSetupFrm::ShowSettings()
{
    // The box is editable, so this sets its text even when the port is not among the items.
    cmbPort->setCurrentText(FComPort.Port);
    cmbBaudRate->setCurrentIndex(int(FComPort.BaudRate));
    spnCustomBaudRate->setValue(FComPort.CustomBaudRate);
    cmbDataBits->setCurrentIndex(int(FComPort.DataBits));
    cmbStopBits->setCurrentIndex(int(FComPort.StopBits));
    cmbParity->setCurrentIndex(int(FComPort.Parity));
    cmbFlowControl->setCurrentIndex(int(FComPort.FlowControl));
    // Called directly because currentIndexChanged is not emitted when the index stays the same: a
    // filled box already stands at 0, so a baud rate of value 0 would otherwise leave the spin
    // box's state unset.
    BaudRateChanged();
}

void TComSetupFrm::ApplySettings()
{
    // Read as text, not by index, since a typed port has no item; blanks at the ends do not become
    // part of the name.
    FComPort.Port = cmbPort->currentText().trimmed();
    FComPort.BaudRate = static_cast<TBaudRate>(cmbBaudRate->currentIndex());
    // Stored even while the spin box is disabled, so a custom rate is kept when a listed one is in
    // use.
    FComPort.CustomBaudRate = spnCustomBaudRate->value();
    FComPort.DataBits = static_cast<TDataBits>(cmbDataBits->currentIndex());
    FComPort.StopBits = static_cast<TStopBits>(cmbStopBits->currentIndex());
    FComPort.Parity = static_cast<TParityBits>(cmbParity->currentIndex());
    FComPort.FlowControl = static_cast<TFlowControl>(cmbFlowControl->currentIndex());
}

void TComSetupFrm::BaudRateChanged()
{
    spnCustomBaudRate->setEnabled(cmbBaudRate->currentIndex() == int(TBaudRate::brCustom));
}
