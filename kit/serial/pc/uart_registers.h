// 8250/16450/16550 register offsets and bit names, named once for the
// virtual UART and the driver alike.
#pragma once
#include <cstdint>

namespace lex::serial::uart {

// Register offsets from the base address.
constexpr int kRbr = 0;  // receiver buffer (read)
constexpr int kThr = 0;  // transmitter holding (write)
constexpr int kDll = 0;  // divisor latch low (DLAB = 1)
constexpr int kIer = 1;  // interrupt enable
constexpr int kDlm = 1;  // divisor latch high (DLAB = 1)
constexpr int kIir = 2;  // interrupt identification (read)
constexpr int kFcr = 2;  // FIFO control (write)
constexpr int kLcr = 3;
constexpr int kMcr = 4;
constexpr int kLsr = 5;
constexpr int kMsr = 6;
constexpr int kScr = 7;  // scratch
constexpr int kRegisterSpan = 8;

// IER
constexpr uint8_t kIerErbfi = 0x01;  // received data available
constexpr uint8_t kIerEtbei = 0x02;  // transmitter holding register empty
constexpr uint8_t kIerElsi = 0x04;   // receiver line status
constexpr uint8_t kIerEdssi = 0x08;  // modem status
constexpr uint8_t kIerAll = 0x0F;

// IIR
constexpr uint8_t kIirNoInterrupt = 0x01;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirTransmitterEmpty = 0x02;
constexpr uint8_t kIirReceivedData = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirIdMask = 0x0F;
constexpr uint8_t kIirFifosEnabled = 0xC0;

// FCR
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearReceive = 0x02;
constexpr uint8_t kFcrClearTransmit = 0x04;
constexpr uint8_t kFcrTrigger14 = 0xC0;

// LCR
constexpr uint8_t kLcrWordLengthMask = 0x03;  // data bits - 5
constexpr uint8_t kLcrStb = 0x04;             // two stop bits
constexpr uint8_t kLcrParityMask = 0x38;      // PEN, EPS, stick parity
constexpr uint8_t kLcrPen = 0x08;
constexpr uint8_t kLcrEps = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcrDlab = 0x80;

// MCR
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;  // gates the interrupt line on a PC
constexpr uint8_t kMcrLoop = 0x10;
constexpr uint8_t kMcrMask = 0x1F;

// LSR
constexpr uint8_t kLsrDr = 0x01;    // data ready
constexpr uint8_t kLsrOe = 0x02;    // overrun
constexpr uint8_t kLsrPe = 0x04;    // parity error
constexpr uint8_t kLsrFe = 0x08;    // framing error
constexpr uint8_t kLsrBi = 0x10;    // break
constexpr uint8_t kLsrThre = 0x20;  // transmitter holding register empty
constexpr uint8_t kLsrTemt = 0x40;  // transmitter empty
constexpr uint8_t kLsrFifoError = 0x80;
constexpr uint8_t kLsrErrorBits = kLsrOe | kLsrPe | kLsrFe | kLsrBi;

// MSR
constexpr uint8_t kMsrDcts = 0x01;
constexpr uint8_t kMsrDdsr = 0x02;
constexpr uint8_t kMsrTeri = 0x04;  // trailing edge of RI
constexpr uint8_t kMsrDdcd = 0x08;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kMsrDeltaBits = 0x0F;

// The driver's own settings at open.
constexpr uint8_t kMcrOpen = kMcrDtr | kMcrRts | kMcrOut2;

// What an I/O port with nothing behind it reads.
constexpr uint8_t kFloatingBus = 0xFF;

}  // namespace lex::serial::uart
