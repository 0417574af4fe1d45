/*
 * Mirrors an UpgradeProcedure in a window. follow() wires the procedure's signals to the progress
 * bar, to the enabling of the list and button, and to showing or closing the window. The list's
 * change and the button's click are passed back to the procedure. Until follow() is called, both
 * handlers do nothing and closing is never refused. Each time the program shows the window, the
 * last list entry is selected and handed to the procedure.
 */
#include "firmware/TformFirmwareUpgrade.h"

#include "firmware/UpgradeProcedure.h"
#include "ui_TformFirmwareUpgrade.h"

#include <QCloseEvent>
#include <QSignalBlocker>

namespace quorvane {

TformFirmwareUpgrade::TformFirmwareUpgrade(QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::TformFirmwareUpgrade>())
{
    m_ui->setupUi(this);
    connect(m_ui->cmbFirmwareChoose, &QComboBox::currentIndexChanged, this,
            [this] { FirmwareSelect(); });
    connect(m_ui->btnUpgradeFirmware, &QPushButton::clicked, this,
            [this] { btnUpgradeFirmwareClick(); });
}

TformFirmwareUpgrade::~TformFirmwareUpgrade() = default;

void TformFirmwareUpgrade::follow(UpgradeProcedure &procedure)
{
    m_procedure = &procedure;
    connect(&procedure, &UpgradeProcedure::progress, this, [this](int value, int maximum) {
        m_ui->ProgressBar1->setMaximum(maximum);
        m_ui->ProgressBar1->setValue(value);
    });
    connect(&procedure, &UpgradeProcedure::transferRunning, this, [this](bool on) {
        m_ui->btnUpgradeFirmware->setEnabled(!on);
        m_ui->cmbFirmwareChoose->setEnabled(!on);
    });
    connect(&procedure, &UpgradeProcedure::finished, this, [this] {
        m_ui->ProgressBar1->setValue(0);
        // The window is hidden rather than closed, so closeEvent and FormClose do not run here.
        hide();
    });
    connect(&procedure, &UpgradeProcedure::windowRequested, this, [this](bool shown) {
        if (shown) {
            show();
            activateWindow();
        } else if (isVisible()) {
            // close() goes through closeEvent, so the procedure's FormClose still decides. A
            // window that is not visible is left alone.
            close();
        }
    });
}

QComboBox *TformFirmwareUpgrade::cmbFirmwareChoose() const { return m_ui->cmbFirmwareChoose; }
QPushButton *TformFirmwareUpgrade::btnUpgradeFirmware() const { return m_ui->btnUpgradeFirmware; }
QProgressBar *TformFirmwareUpgrade::ProgressBar1() const { return m_ui->ProgressBar1; }

void TformFirmwareUpgrade::FormShow()
{
    {
        // The blocker keeps the index change from calling FirmwareSelect. It is then called
        // exactly once below, even when the index did not change.
        const QSignalBlocker blocker(m_ui->cmbFirmwareChoose);
        m_ui->cmbFirmwareChoose->setCurrentIndex(m_ui->cmbFirmwareChoose->count() - 1);
    }
    FirmwareSelect();
}

void TformFirmwareUpgrade::FirmwareSelect()
{
    if (!m_procedure || m_procedure->FirmwareSelect(m_ui->cmbFirmwareChoose->currentText()))
        return;
    // Refused during a transfer: the list shows the image being written.
    const QSignalBlocker blocker(m_ui->cmbFirmwareChoose);
    m_ui->cmbFirmwareChoose->setCurrentIndex(
        m_ui->cmbFirmwareChoose->findText(m_procedure->firmware_resource_name));
}

void TformFirmwareUpgrade::btnUpgradeFirmwareClick()
{
    if (m_procedure)
        m_procedure->btnUpgradeFirmwareClick();
}

void TformFirmwareUpgrade::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows the program asked for, such as show() from windowRequested, reselect the image.
    // Spontaneous ones from the window system, like restoring a minimised window, do not.
    if (!event->spontaneous())
        FormShow();
}

void TformFirmwareUpgrade::closeEvent(QCloseEvent *event)
{
    if (m_procedure && !m_procedure->FormClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace quorvane
