#pragma once
// The service console: the log of all traffic, with clearing and scrolling,
// and the settings-memory tools. Hidden until Ctrl+Shift+P in the main
// window; closing it only hides it.

#include "protocol/Exchange.h"
#include "protocol/TrafficDecoder.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Ui {
class TformPrint;
}

namespace quorvane {

class ConsoleLog;
class D2XXUnit;
class LogView;
class TformTraffic;

class TformPrint : public QWidget {
    Q_OBJECT
public:
    TformPrint(ConsoleLog &log, D2XXUnit &link, QWidget *parent = nullptr);
    ~TformPrint() override;

    QPushButton *btnClear, *btnScrollTop, *btnEraseEeprom, *btnReadEEPROM;
    // Opens the traffic window (not part of the console's own layout: it
    // sits in the free room of the button row).
    QPushButton *btnTraffic = nullptr;
    QCheckBox *CheckBox1;
    QLabel *Label1;
    QComboBox *cmbI2Caddr;
    LogView *Memo1;

    // The settings-memory bus address chosen in the list ("50" when none).
    QString eeprom_address() const;

    void FormCreate();

    // Names the parameters in the traffic window's DSP writes.
    DspParameterLookup parameter_names;
    // The traffic window, made on first use; none while nothing is captured.
    TformTraffic *trafficWindow();

    // The connection's guard of request-and-reply exchanges, held while the
    // memory read waits for the pedal's dump: the reception tick, hot-plug
    // and the commands that ask the pedal keep off the line meanwhile, as
    // they did when the wait froze the editor. None: nothing is held.
    ExchangeGuard *exchange = nullptr;
    // Whether "Read E2P" waits for the pedal to gather its dump.
    bool memory_read_waiting() const { return m_memory_read.isActive(); }

public slots:
    void btnClearClick();
    void btnScrollTopClick();
    void CheckBox1Change();
    void btnReadEEPROMClick();
    void btnEraseEepromClick();
    void btnTrafficClick();

signals:
    // "Erase E2P": the settings memory at this bus address is to be erased.
    void eraseEepromRequested(const QString &address);
    // "Read E2P" went out and the pedal gathers its dump: nothing else may
    // write to it until memoryReadWaited.
    void memoryReadStarted();
    // The memory read's wait is over: the reception tick lists the dump.
    void memoryReadWaited();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTrafficButton();
    void memory_read_waited();

    ConsoleLog &m_log;
    D2XXUnit &m_link;
    std::unique_ptr<Ui::TformPrint> ui;
    std::unique_ptr<TformTraffic> m_traffic;
    // The memory read's 4 s wait, and the exchange held through it.
    QTimer m_memory_read;
    std::optional<ExchangeGuard::Hold> m_memory_read_hold;
};

} // namespace quorvane
