// Each kind of host line against the real thing: a socketpair, pipes, a
// regular file, a pty pair and loopback sockets.
#include "kit/serial/line/stream_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "kit/serial/line/line_factory.h"
#include "kit/serial/line/sockets.h"
#include "kit/serial/line/telnet.h"
#include "tests/serial/line/line_harness.h"

namespace lex::serial::line {
namespace {

using namespace testing;

// Byte i is (7i + i/251) mod 256, so i=1 gives 7 and i=251 gives (1757+1) mod 256 = 222; the i/251
// term means a block shifted by a multiple of 256 bytes differs from the original, so dropped or
// repeated blocks fail the comparison.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return data;
}

// Reads the status flags without changing them; the tests use it to check that a line leaves a
// descriptor it was given in blocking mode.
bool NonBlocking(int fd) { return fcntl(fd, F_GETFL) & O_NONBLOCK; }

// Pumps the line with the default five-second bound until its DCD reads false; true means the drop
// was seen in time.
bool CarrierDrops(Line& line) {
  return PumpUntil(line, [&] { return !line.ReadModemInputs().dcd; });
}

// The connection is the carrier: bytes go both ways while it lasts, and
// its end drops DCD (and only DCD, so CTS flow control never stalls).
void ExpectConnectionBehaviour(Line& line, int peer, const std::function<void()>& hangUp) {
  // Attached for the whole exchange, so it must be detached before it goes out of scope at the
  // end.
  RecordingListener listener;
  listener.Listen(line);
  // Before any traffic all four inputs are fixed: CTS, DSR and DCD up, RI down.
  EXPECT_EQ(line.ReadModemInputs(), (ModemInputs{.cts = true, .dsr = true, .ri = false, .dcd = true}));
  WritePeer(peer, "ATDT\xFF\r\n");
  // The FFh byte passes through unchanged, because every caller of this helper opens a line
  // without telnet.
  EXPECT_EQ(ReceiveBytes(line, 7, &listener), "ATDT\xFF\r\n");
  // Receiving must have produced at least one offer to the listener, not only queued bytes.
  EXPECT_GT(listener.inputs, 0);
  EXPECT_TRUE(WriteAll(line, "CONNECT\xFF\r\n"));
  EXPECT_EQ(ReadPeer(peer, 10), "CONNECT\xFF\r\n");

  // The caller decides how the far end goes away: closing a socketpair end or an accepted socket.
  hangUp();
  EXPECT_TRUE(CarrierDrops(line));
  EXPECT_EQ(line.ReadModemInputs(), (ModemInputs{.cts = true, .dsr = true, .ri = false, .dcd = false}));
  // Exactly one change: the drop is reported once, however many polls followed it.
  EXPECT_EQ(listener.modemChanges, 1);
  // Nobody is there any more: what is sent is dropped, and no SIGPIPE ends the test.
  EXPECT_EQ(line.Write(reinterpret_cast<const uint8_t*>("late"), 4), 4u);
  // The line outlives this function, so the listener on the stack is detached before it is
  // destroyed.
  line.Attach(nullptr);
}

TEST(DescriptorLine, SocketpairCarriesBytesAndItsCloseDropsTheCarrier) {
  FdPair pair = SocketPair();
  OpenedLine opened = OpenCallerLine(1, "fd:" + std::to_string(pair.a));
  ASSERT_TRUE(opened.line) << opened.error;
  // An fd: line reports just the inherited descriptor.
  EXPECT_EQ(opened.descriptors, std::vector<int>{pair.a});
  ExpectConnectionBehaviour(*opened.line, pair.b, [&] { FdPair::Close(pair.b); });
  // Destroying the line must leave the inherited descriptor open and its mode untouched, which the
  // next two checks show.
  opened.line.reset();
  EXPECT_GE(fcntl(pair.a, F_GETFD), 0) << "the inherited descriptor stays open";
  EXPECT_FALSE(NonBlocking(pair.a)) << "and as the BBS left it";
}

// One megabyte in 64 KiB chunks overflows the socketpair's kernel buffer, so Write must return
// short counts and then zero rather than block.
TEST(DescriptorLine, AFullPeerMakesWriteTakeLessInsteadOfBlocking) {
  FdPair pair = SocketPair();
  OpenedLine opened = OpenDescriptorLine(pair.a);
  ASSERT_TRUE(opened.line) << opened.error;
  Line& line = *opened.line;
  const std::string data = Pattern(1 << 20);
  std::string got;
  size_t sent = 0;
  bool sawShortWrite = false, sawRefusal = false;
  // Twice the usual bound, since the whole megabyte must cross before the loop ends.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs * 2);
  while (got.size() < data.size() && MsLeft(deadline) > 0) {
    if (sent < data.size()) {
      size_t chunk = std::min<size_t>(65536, data.size() - sent);
      size_t took = line.Write(reinterpret_cast<const uint8_t*>(data.data() + sent), chunk);
      sawShortWrite |= took < chunk;
      sawRefusal |= took == 0;
      sent += took;
    }
    // The line is polled for input only, to let it run its own event handling; the peer is read as
    // soon as it has bytes, which makes room for more writes.
    pollfd p[2] = {{line.Descriptor(), POLLIN, 0}, {pair.b, POLLIN, 0}};
    if (poll(p, 2, MsLeft(deadline)) <= 0) break;
    if (p[0].revents) line.OnReady(p[0].revents);
    // A zero timeout takes only what is already waiting, at most 32 KiB, so the loop returns to
    // writing.
    if (p[1].revents) got += ReadPeer(pair.b, std::min<size_t>(32768, data.size() - got.size()), 0);
  }
  // Both a partial acceptance and a full refusal must have happened at least once.
  EXPECT_TRUE(sawShortWrite);
  EXPECT_TRUE(sawRefusal);
  EXPECT_TRUE(got == data) << "received " << got.size() << " of " << data.size();
}

TEST(DescriptorLine, HoldsAFloodBackInsteadOfLosingIt) {
  FdPair pair = SocketPair();
  OpenedLine opened = OpenDescriptorLine(pair.a);
  ASSERT_TRUE(opened.line) << opened.error;
  Line& line = *opened.line;
  // Non-blocking so that feed reports a full kernel buffer as false instead of stalling the test.
  fcntl(pair.b, F_SETFL, O_NONBLOCK);
  const std::string data = Pattern(300000);
  size_t written = 0;
  auto feed = [&] {
    // Once everything is written, n is -1 and feed reports nothing fed.
    ssize_t n = written < data.size() ? write(pair.b, data.data() + written, data.size() - written) : -1;
    if (n > 0) written += static_cast<size_t>(n);
    return n > 0;
  };
  // Nobody takes the bytes: the line reads up to its limit and stops, and
  // the rest waits in the kernel, holding the sender back.
  for (int round = 0; round < 10000; ++round) {
    bool fed = feed();
    pollfd p{line.Descriptor(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0)
      line.OnReady(p.revents);
    else if (!fed)
      break;
  }
  // Not everything fit: the line stopped reading and the kernel held the sender back.
  ASSERT_LT(written, data.size());
  std::string got = Drain(line);
  // With nobody taking bytes, the line holds exactly its receive limit, no more and none lost.
  EXPECT_EQ(got.size(), StreamLine::kReceiveLimit);
  // Taking the bytes lets the line read again, in order, to the last one.
  EXPECT_TRUE(PumpUntil(
      line,
      [&] {
        // Each pass writes whatever the freed space allows, so the remaining data reaches the
        // line.
        feed();
        got += Drain(line);
        return got.size() == data.size();
      },
      kBulkTimeoutMs))
      << "received " << got.size() << " of " << data.size();
  // Equality over all 300000 bytes proves order was kept across the stall.
  EXPECT_TRUE(got == data);
}

TEST(StdioLine, PipesCarryBytesAndEndOfFileDropsTheCarrier) {
  // `in` carries bytes to the line (the line reads in.a); `out` carries its output (it writes
  // out.b, the test reads out.a).
  FdPair in = Pipe(), out = Pipe();
  OpenedLine opened = OpenStdioLine(in.a, out.b);
  ASSERT_TRUE(opened.line) << opened.error;
  // Both descriptors are reported, input first.
  EXPECT_EQ(opened.descriptors, (std::vector<int>{in.a, out.b}));
  // Pipes have no terminal modes to change or restore.
  EXPECT_EQ(opened.terminalModes, nullptr);
  EXPECT_FALSE(NonBlocking(in.a)) << "the BBS's own pipe is left blocking";
  RecordingListener listener;
  listener.Listen(*opened.line);
  WritePeer(in.b, "hello\r");
  EXPECT_EQ(ReceiveBytes(*opened.line, 6, &listener), "hello\r");
  EXPECT_TRUE(WriteAll(*opened.line, "hi there"));
  EXPECT_EQ(ReadPeer(out.a, 8), "hi there");
  // Closing the only writer gives the line end-of-file, which it treats as a hang-up.
  FdPair::Close(in.b);
  EXPECT_TRUE(CarrierDrops(*opened.line));
  EXPECT_EQ(listener.modemChanges, 1);
  opened.line->Attach(nullptr);
}

// A reader that leaves is a hang-up, not a signal: at the next write, and
// also while the door sends nothing (it waits at a prompt).
TEST(StdioLine, AReaderThatLeavesIsAHangUpNotASignal) {
  // Both paths must end in one modem change: the one that learns of it through a write and the one
  // that learns of it through polling.
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "a write follows" : "nothing is sent");
    FdPair in = Pipe(), out = Pipe();
    OpenedLine opened = OpenStdioLine(in.a, out.b);
    ASSERT_TRUE(opened.line) << opened.error;
    RecordingListener listener;
    listener.Listen(*opened.line);
    // The line's output pipe now has no reader.
    FdPair::Close(out.a);
    if (writes) {
      // The write still reports all three bytes taken, and the carrier is already down before any
      // pump.
      EXPECT_EQ(opened.line->Write(reinterpret_cast<const uint8_t*>("bye"), 3), 3u);
      EXPECT_FALSE(opened.line->ReadModemInputs().dcd);
    }
    // Without a write, the line has to notice the closed reader from its own descriptor events.
    EXPECT_TRUE(PumpUntil(*opened.line, [&] { return listener.modemChanges == 1; }));
    EXPECT_FALSE(opened.line->ReadModemInputs().dcd);
    opened.line->Attach(nullptr);
  }
}

// Fails every call with EMFILE, so Create sees a refused epoll set.
int RefuseEpoll(int) {
  errno = EMFILE;
  return -1;
}

// No epoll set for the line: no line, the system's reason, and the board's
// descriptors it was given are closed, not left behind.
TEST(StdioLine, ARefusedEpollSetIsAFailureWithTheReason) {
  FdPair in = Pipe(), out = Pipe();
  // Ownership moves to Create, so the pairs' destructors will not close these descriptors a second
  // time.
  const int given[] = {std::exchange(in.a, -1), std::exchange(out.b, -1)};  // the line's now
  std::string error;
  auto line = StreamLine::Create(StreamEnds{.in = given[0], .out = given[1]}, nullptr, error, RefuseEpoll);
  EXPECT_EQ(line, nullptr);
  // The error is the system's text for EMFILE.
  EXPECT_EQ(error, "Too many open files");
  // F_GETFD failing shows Create closed both descriptors it was given.
  for (int fd : given) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
}

TEST(StdioLine, InputFromAFileIsReadToItsEndThenTheCarrierDrops) {
  char path[] = "/tmp/lex-stdin-XXXXXX";
  // The file is unlinked at once, so it disappears when its descriptor is closed.
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  unlink(path);
  const std::string script = Pattern(40000);  // more than the line holds at once
  WritePeer(file, script);
  // Rewound so the line reads the script from its first byte.
  lseek(file, 0, SEEK_SET);
  FdPair out = Pipe();
  OpenedLine opened = OpenStdioLine(file, out.b);
  ASSERT_TRUE(opened.line) << opened.error;
  // A regular file is read to its end in several rounds, since it is bigger than the line takes at
  // once; its end then drops the carrier.
  EXPECT_TRUE(ReceiveBytes(*opened.line, script.size()) == script);
  EXPECT_TRUE(CarrierDrops(*opened.line));
  opened.line.reset();
  close(file);

  // An empty input reaches end-of-file at once, so the carrier drops with no bytes received.
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  opened = OpenStdioLine(null, out.b);
  ASSERT_TRUE(opened.line) << opened.error;
  EXPECT_TRUE(CarrierDrops(*opened.line));
  opened.line.reset();
  close(null);
}

// If tcgetattr fails the result stays all zero, which then differs from any real terminal's modes.
termios ModesOf(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

// Only the four flag words are compared; control characters and speeds are not.
void ExpectSameModes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
}

TEST(TerminalLine, APtyIsRawFollowsTheUartAndComesBackAsFound) {
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  // Taken before the line opens, to check later that its modes come back.
  const termios found = ModesOf(pty.slave);
  OpenedLine opened = OpenCallerLine(2, pty.slavePath);
  ASSERT_TRUE(opened.line) << opened.error;
  EXPECT_EQ(opened.paths, std::vector<std::string>{pty.slavePath});
  ASSERT_NE(opened.terminalModes, nullptr);
  Line& line = *opened.line;

  // The line has turned off canonical input, echo, signals, output processing and input
  // translation.
  termios raw = ModesOf(pty.slave);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP));

  // A pty keeps the speed (its format is always 8 data bits, no parity).
  line.SetParameters({.bitsPerSecond = 9600});
  termios t = ModesOf(pty.slave);
  // The speed the UART is given is written to the terminal and reads back as the matching termios
  // constant.
  EXPECT_EQ(cfgetospeed(&t), B9600);
  line.SetParameters({.bitsPerSecond = 115200});
  t = ModesOf(pty.slave);
  EXPECT_EQ(cfgetospeed(&t), B115200);

  // No translation either way: CR stays CR, LF gets no CR, FFh comes once.
  WritePeer(pty.master, "a\xFF\r\n");
  EXPECT_EQ(ReceiveBytes(line, 4), "a\xFF\r\n");
  EXPECT_TRUE(WriteAll(line, "x\n\xFF"));
  EXPECT_EQ(ReadPeer(pty.master, 3), "x\n\xFF");

  // A signal handler can put the modes back while the line still runs.
  opened.terminalModes->RestoreNow();
  ExpectSameModes(ModesOf(pty.slave), found);

  // Destroying the line also restores the modes, even after RestoreNow already did.
  opened.line.reset();
  ExpectSameModes(ModesOf(pty.slave), found);
}

TEST(TerminalLine, TheFormatTheDriverProgramsBecomesTerminalModes) {
  struct Case {
    LineParameters parameters;
    speed_t speed;
    tcflag_t size, parity;
    bool twoStopBits, inputChecked;
  } cases[] = {
      {{9600, 7, Parity::kEven, 1}, B9600, CS7, PARENB, false, true},
      {{115200, 8, Parity::kOdd, 2}, B115200, CS8, PARENB | PARODD, true, true},
      {{2400, 8, Parity::kNone, 1}, B2400, CS8, 0, false, false},
      {{300, 5, Parity::kNone, 1}, B300, CS5, 0, false, false},
      {{57600, 8, Parity::kMark, 1}, B57600, CS8, PARENB | PARODD | CMSPAR, false, true},
      {{38400, 6, Parity::kSpace, 1}, B38400, CS6, PARENB | CMSPAR, false, true},
      {{134, 8, Parity::kNone, 1}, B134, CS8, 0, false, false},
      {{2021, 8, Parity::kNone, 1}, B1800, CS8, 0, false, false},  // no such speed: the nearest
  };
  for (const auto& c : cases) {
    termios t{};
    // Starts with 8 bits, parity and two stop bits all set, so each case must clear what it does
    // not ask for; CREAD must survive.
    t.c_cflag = CS8 | PARENB | CSTOPB | CREAD;
    ApplyLineParameters(t, c.parameters);
    // Input and output speed must match; 2021 bps has no constant and maps to B1800.
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.parameters.bitsPerSecond;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.parameters.bitsPerSecond;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.parameters.bitsPerSecond;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.parameters.bitsPerSecond;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.parameters.bitsPerSecond;
    // Parity checking on input is enabled exactly for the cases that use parity.
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inputChecked) << c.parameters.bitsPerSecond;
    EXPECT_TRUE(t.c_cflag & CREAD);
  }
}

TEST(TerminalLine, ClosingThePtyMasterDropsTheCarrier) {
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  OpenedLine opened = OpenCallerLine(1, pty.slavePath);
  ASSERT_TRUE(opened.line) << opened.error;
  RecordingListener listener;
  listener.Listen(*opened.line);
  WritePeer(pty.master, "bye");
  EXPECT_EQ(ReceiveBytes(*opened.line, 3, &listener), "bye");
  // Closing the master hangs up the slave the line holds.
  pty.CloseMaster();  // the caller's terminal program went away
  EXPECT_TRUE(CarrierDrops(*opened.line));
  EXPECT_EQ(listener.modemChanges, 1);
  opened.line->Attach(nullptr);
}

TEST(TerminalLine, ParityMarksBecomeLineErrors) {
  ParityMarkDecoder decoder;
  ReceiveQueue out;
  // Three pieces: an escaped FFh, a break mark, and the start of a mark that the next Feed
  // completes.
  const std::string in = std::string("a\xFF\xFF", 3) + std::string("\xFF\0\0", 3) + std::string("\xFF\0", 2);
  decoder.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), true, out);
  decoder.Feed(reinterpret_cast<const uint8_t*>("Zb"), 2, true, out);  // the mark split across reads
  decoder.Feed(reinterpret_cast<const uint8_t*>("\xFF\0Q"), 3, false, out);
  ASSERT_EQ(out.size(), 6u);
  const uint8_t values[] = {'a', 0xFF, 0, 'Z', 'b', 'Q'};
  // The same mark before Z and before Q gives a parity error when Feed's flag is true and a
  // framing error when it is false; the break mark gives a zero byte with break and framing
  // errors.
  const uint8_t errors[] = {0, 0, kBreakReceived | kFramingError, kParityError, 0, kFramingError};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].value, values[i]) << i;
    EXPECT_EQ(out[i].lineErrors, errors[i]) << i;
  }
}

TEST(TerminalLine, StdioOnAPtyGoesRawAndBack) {
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  const termios found = ModesOf(pty.slave);
  // One pty descriptor serves as both input and output.
  OpenedLine opened = OpenStdioLine(pty.slave, pty.slave);
  ASSERT_TRUE(opened.line) << opened.error;
  EXPECT_NE(opened.terminalModes, nullptr);
  EXPECT_FALSE(ModesOf(pty.slave).c_lflag & (ECHO | ICANON));
  // Made raw but left blocking, as found.
  EXPECT_FALSE(NonBlocking(pty.slave));
  WritePeer(pty.master, "q");
  EXPECT_EQ(ReceiveBytes(*opened.line, 1), "q");
  opened.line.reset();
  ExpectSameModes(ModesOf(pty.slave), found);
}

// A listening socket on the loopback for the line to connect to.
struct LoopbackServer {
  LoopbackServer() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the chosen port back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~LoopbackServer() { close(fd); }
  int fd = -1;
  int port = 0;
};

int AcceptWithin(int listening) {
  pollfd p{listening, POLLIN, 0};
  // -1 when nobody connects within the timeout, so the test fails at its ASSERT instead of hanging
  // in accept.
  if (poll(&p, 1, kTimeoutMs) <= 0) return -1;
  return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

TEST(SocketLine, TcpConnectsWithoutNagle) {
  LoopbackServer server;
  OpenedLine opened = OpenCallerLine(1, "tcp:127.0.0.1:" + std::to_string(server.port));
  ASSERT_TRUE(opened.line) << opened.error;
  // Only the accepted socket is owned; -1 leaves nothing else to close.
  FdPair peer(AcceptWithin(server.fd), -1);
  ASSERT_GE(peer.a, 0);
  ExpectConnectionBehaviour(*opened.line, peer.a, [&] { FdPair::Close(peer.a); });

  // A second, direct connection by host name, to read its socket options.
  SocketResult direct = ConnectTcp("localhost", std::to_string(server.port), kTimeoutMs);
  ASSERT_GE(direct.fd, 0) << direct.error;
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  getsockopt(direct.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
  // Nagle is off, so small writes go out at once.
  EXPECT_EQ(noDelay, 1);
  close(direct.fd);
}

TEST(SocketLine, UnixSocketWithTelnetOffersOptionsAndFiltersInput) {
  std::string dir = "/tmp/lex-unix-XXXXXX";
  // mkdtemp fills in the template inside the string's own buffer.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string path = dir + "/node1.sock";
  int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // snprintf keeps the path within sun_path, truncating if it is too long.
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(listening, 1);

  OpenedLine opened = OpenCallerLine(1, "unix:" + path + ",telnet");
  ASSERT_TRUE(opened.line) << opened.error;
  FdPair peer(AcceptWithin(listening), -1);
  ASSERT_GE(peer.a, 0);
  // With telnet the line sends these fifteen bytes as soon as it connects.
  EXPECT_EQ(ReadPeer(peer.a, 15),
            std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F", 15));
  WritePeer(peer.a, "\xFF\xFD\x01\xFF\xFB\x18hi\r\n");
  // The negotiation bytes are removed from the input, and the caller's CR LF reaches the line as a
  // single CR.
  EXPECT_EQ(ReceiveBytes(*opened.line, 3), "hi\r");
  EXPECT_EQ(ReadPeer(peer.a, 3), "\xFF\xFE\x18");  // terminal type refused
  EXPECT_TRUE(WriteAll(*opened.line, "\xFF"));
  // One FFh written by the line arrives at the peer as two.
  EXPECT_EQ(ReadPeer(peer.a, 2), "\xFF\xFF");
  FdPair::Close(peer.a);
  EXPECT_TRUE(CarrierDrops(*opened.line));
  opened.line.reset();
  close(listening);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(SocketLine, ACallerWhoStopsReadingMidNegotiationIsAHangUp) {
  FdPair pair = SocketPair();
  OpenedLine opened = OpenCallerLine(1, "fd:" + std::to_string(pair.a) + ",telnet");
  ASSERT_TRUE(opened.line) << opened.error;
  RecordingListener listener;
  listener.Listen(*opened.line);
  // Only twelve of the fifteen offer bytes are read before the peer stops reading.
  EXPECT_EQ(ReadPeer(pair.b, 12).size(), 12u);
  shutdown(pair.b, SHUT_RD);
  // The line must answer this request, but its answer cannot be delivered.
  WritePeer(pair.b, "\xFF\xFD\x1F");  // the refusal we owe cannot be sent any more
  EXPECT_TRUE(CarrierDrops(*opened.line));
  // The hang-up is reported to the listener exactly once.
  EXPECT_TRUE(PumpUntil(*opened.line, [&] { return listener.modemChanges == 1; }));
  opened.line->Attach(nullptr);
}

TEST(SocketLine, ListenWaitsForOneCallerOnTheLoopback) {
  std::promise<std::string> noticed;
  LineOpenOptions options;
  options.notice = [&](const std::string& text) { noticed.set_value(text); };
  std::promise<OpenedLine> result;
  // OpenCallerLine blocks until a caller connects, so it runs on its own thread while the test
  // connects.
  std::thread door([&] { result.set_value(OpenCallerLine(1, "listen:0", options)); });
  auto notice = noticed.get_future();
  if (notice.wait_for(std::chrono::milliseconds(kTimeoutMs)) != std::future_status::ready) {
    // Detached on timeout, because joining a thread still waiting for a caller would hang the
    // test.
    door.detach();
    FAIL() << "the line never said where it listens";
  }
  std::string text = notice.get();
  ASSERT_EQ(text.rfind("COM1: waiting for a caller on 127.0.0.1:", 0), 0u) << text;
  // The port is whatever follows the last colon of the notice.
  std::string port = text.substr(text.rfind(':') + 1);
  SocketResult caller = ConnectTcp("127.0.0.1", port, kTimeoutMs);
  // Joined after the connection, since the open returns only once it has accepted a caller.
  door.join();
  ASSERT_GE(caller.fd, 0) << caller.error;
  FdPair peer(caller.fd, -1);
  OpenedLine opened = result.get_future().get();
  ASSERT_TRUE(opened.line) << opened.error;
  ExpectConnectionBehaviour(*opened.line, peer.a, [&] { FdPair::Close(peer.a); });
  // One caller only: nobody listens any more.
  EXPECT_LT(ConnectTcp("127.0.0.1", port, kTimeoutMs).fd, 0);
}

TEST(SocketLine, ADoorToldToStopGivesUpWaitingForACaller) {
  FdPair stop = Pipe();
  LineOpenOptions options;
  options.cancelDescriptor = stop.a;
  // The stop becomes readable only once the line announces it is waiting.
  options.notice = [&](const std::string&) { WritePeer(stop.b, "!"); };  // the stop comes while we wait
  OpenedLine opened = OpenCallerLine(2, "listen:127.0.0.1:0", options);
  EXPECT_FALSE(opened.line);
  // The error names the port, its configuration and the reason it gave up.
  EXPECT_EQ(opened.error, "COM2 (DOOR_COM2=listen:127.0.0.1:0): stopped while waiting for a caller");
}

}  // namespace
}  // namespace lex::serial::line
