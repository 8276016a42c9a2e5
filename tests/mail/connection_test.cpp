// The TCP connection against a scripted server: replies, line reading,
// closes, time-outs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Peers.h"
#include "mail/NetTCPConnection.h"

using namespace vl;
using vl::test::FakeConnection;
using vl::test::FakeServer;

namespace {

// A server that sends a fixed text and then waits for the client to close.
FakeServer Sends(std::string text, bool closeAfter = false) {
    // The script captures text and closeAfter by value, since it still needs them after this
    // function has returned and its parameters are gone.
    return FakeServer([text, closeAfter](FakeConnection& c) {
        c.Send(text);
        if (!closeAfter) c.ReadLine(5000);
    });
}

// The read time-out is set here as well, so a test that wants a shorter one has to set it after
// this call.
void ConnectTo(TNetTCPClient& client, const FakeServer& server) {
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.ReadTimeout = 5000;
    client.Connect(5000);
}

} // namespace

TEST(Replies, MultiLineShortLinesEmptyLinesAndBareCodes) {
    struct Case {
        std::string wire;
        int code;
        std::vector<std::string> text;
    } cases[] = {
        {"250-first\r\n250-second\r\n250 last\r\n", 250, {"first", "second", "last"}},
        {"250-first\r\n25\r\n", 250, {"first", ""}},
        {"\r\n\r\n220 ready\r\n", 220, {"ready"}},
        {"220\r\n", 220, {""}},
        {"550-Mailbox\n550-unknown here\n550 go away\n", 550, {"Mailbox", "unknown here", "go away"}},
    };
    // In the second case the line "25" is too short to hold a code: it ends the reply and counts
    // as an empty text line, while the code 250 comes from the first line. Blank lines ahead of a
    // reply are skipped and leave nothing in the text, and a bare "220" still gives one empty
    // line. Lines may end in LF alone.
    for (const auto& c : cases) {
        FakeServer server([&c](FakeConnection& fc) {
            fc.Send(c.wire);
            // Waiting here keeps the connection open, so a close by the server cannot mix with the
            // reply under test.
            fc.ReadLine();
        });
        TNetTCPClient client;
        ConnectTo(client, server);
        // An empty list of codes accepts whichever code comes, so even the 550 reply is returned
        // and not raised.
        EXPECT_EQ(client.ReadReply({}), c.code) << c.wire;
        EXPECT_EQ(client.LastReply.Text, c.text) << c.wire;
        client.Disconnect();
    }
}

TEST(Replies, UnacceptedCodeRaisesWithServerText) {
    FakeServer server([](FakeConnection& c) {
        c.Send("220 hi\r\n");
        // This takes the RCPT command, so the 550 reply goes out only after the client has sent
        // it.
        c.ReadLine();
        c.Send("550-No such user\r\n550 here\r\n");
        c.ReadLine();
    });
    TNetTCPClient client;
    ConnectTo(client, server);
    EXPECT_EQ(client.ReadReply({220}), 220);
    EXPECT_EQ(client.LastReply.TextCode(), "220");
    try {
        // 550 is not among the accepted codes 250 and 251, so the call must raise and FAIL is not
        // reached.
        client.SendCommand("RCPT TO:<x@y.org>", std::vector<int>{250, 251});
        FAIL();
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        // The message is the reply text with the codes cut off and a CR LF after each line, the
        // last one included.
        EXPECT_STREQ(e.what(), "No such user\r\nhere\r\n");
    }
    EXPECT_TRUE(client.IsConnected()); // the connection stays open
    // The refused reply stays in LastReply. DisplayText gives the code with the first text line
    // only, so "here" does not appear.
    EXPECT_EQ(client.LastReply.DisplayText(), "550 No such user");
}

// A reply without a code, one that never ends and one trickled a byte at a time:
// each ends with a clear error, in bounded memory and within the read time-out.
TEST(Replies, HostileRepliesEndWithAClearError) {
    {
        FakeServer server = Sends("hello there\r\n");
        TNetTCPClient client;
        ConnectTo(client, server);
        try {
            client.ReadReply({});
            FAIL() << "a reply without a code was taken";
        } catch (const ENetProtocolReplyError& e) {
            // Code 0 marks a reply in which no code was found. The empty list accepts codes of any
            // value but not the lack of one.
            EXPECT_EQ(e.ReplyCode, 0);
            EXPECT_STREQ(e.what(), "The server's reply has no reply code: hello there");
        }
    }
    for (const std::string& line : {std::string("250-more of the same\r\n"), std::string("\r\n")}) {
        // Endless continuation lines (or blank lines), until the client goes.
        FakeServer server([line](FakeConnection& fc) {
            std::string block;
            while (block.size() < 65536) block += line;
            // The cap of 2000 blocks, about 131 MB, ends the script even if the client never gives
            // up. Normally TrySend fails first, once the client has disconnected.
            for (int i = 0; i < 2000 && fc.TrySend(block); ++i) {
            }
        });
        TNetTCPClient client;
        ConnectTo(client, server);
        EXPECT_THROW(client.ReadReply({250}), ENetReplyTooLong);
        // The buffer may hold more than the reply limit, as bytes can arrive ahead of the line
        // being parsed, but it must stay within a small multiple of that limit however much the
        // server sends.
        EXPECT_LE(client.InputBuffer.Size(), 4u * TNetTCPConnection::kMaxReplyBytes);
        client.Disconnect();
    }
    {
        // One byte every 100 ms: each byte comes well inside the read time-out, the
        // whole reply does not.
        FakeServer server([](FakeConnection& fc) {
            // These 44 bytes take about 4.4 seconds to send, against a read time-out of one
            // second. A time-out that started again with each byte would never fire, and the reply
            // would be accepted.
            for (char ch : std::string("220 ready, very slowly, one byte at a time\r\n")) {
                if (!fc.TrySend(std::string(1, ch))) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        TNetTCPClient client;
        ConnectTo(client, server);
        // Lowered only now because ConnectTo sets it to 5000.
        client.ReadTimeout = 1000;
        EXPECT_THROW(client.ReadReply({220}), ENetReadTimeout);
        client.Disconnect();
    }
}

TEST(ReadLine, TerminatorsLimitsAndSplits) {
    // The limit is 16384 bytes before the LF: max is exactly that long and over is one byte
    // longer.
    const std::string max(16384, 'm');
    const std::string over(16385, 'o');
    FakeServer server = Sends("a\r\nb\nc\rd\n" + max.substr(0, 16383) + "\r\n" + over + "\n" + over + "\n");
    TNetTCPClient client;
    ConnectTo(client, server);
    EXPECT_EQ(client.ReadLine(), "a");
    EXPECT_EQ(client.ReadLine(), "b");
    // Only a CR directly before the LF belongs to the line end; one inside the line is kept as
    // data.
    EXPECT_EQ(client.ReadLine(), "c\rd");
    EXPECT_EQ(client.ReadLine(), max.substr(0, 16383)); // 16384 bytes before LF with the CR
    try {
        client.ReadLine();
        FAIL();
    } catch (const ENetReadLnMaxLineLengthExceeded& e) {
        EXPECT_STREQ(e.what(), "Max line length exceeded.");
    }
    // The failed read left its line in the buffer. Removing 16385 bytes and the LF puts the next
    // read at the start of the second long line.
    client.InputBuffer.Remove(16386);
    client.MaxLineAction = TNetMaxLineAction::maSplit;
    // With maSplit the same length comes back in two reads: 16384 bytes with LineWasSplit set,
    // then the one remaining "o" with it cleared.
    EXPECT_EQ(client.ReadLine(), over.substr(0, 16384));
    EXPECT_TRUE(client.LineWasSplit);
    EXPECT_EQ(client.ReadLine(), "o");
    EXPECT_FALSE(client.LineWasSplit);
}

TEST(ReadLine, LinesBeforeThePeerClosedAreStillRead) {
    FakeServer server = Sends("one\r\ntwo\r\npart", true);
    TNetTCPClient client;
    ConnectTo(client, server);
    EXPECT_EQ(client.ReadLine(), "one");
    EXPECT_EQ(client.ReadLine(), "two");
    try {
        // "part" has no line end, so it is not handed out as a line; the close is raised instead.
        client.ReadLine();
        FAIL();
    } catch (const ENetConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    EXPECT_FALSE(client.IsConnected());
    // Once the close has been noticed, writing raises too.
    EXPECT_THROW(client.WriteLine("QUIT"), ENetException);
}

TEST(ReadLine, TimeOutsAreFiniteAndSettable) {
    // The server stays silent and holds the connection for up to 3 seconds, so the client's 200 ms
    // must run out before any close.
    FakeServer server([](FakeConnection& c) { c.ReadLine(3000); });
    TNetTCPClient client;
    ConnectTo(client, server);
    client.ReadTimeout = 200;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        client.ReadReply({220});
        FAIL();
    } catch (const ENetReadTimeout& e) {
        EXPECT_STREQ(e.what(), "Read Timeout");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // A caller's own time-out gives an empty line instead.
    EXPECT_EQ(client.ReadLine("\n", 100), "");
    // The flag tells this empty result from a blank line that was really received.
    EXPECT_TRUE(client.LineTimedOut);
}

TEST(Connect, AlreadyConnectedRefusedAndReconnect) {
    FakeServer server = Sends("hello\r\n");
    TNetTCPClient client;
    bool connected = false, disconnected = false;
    client.OnConnected = [&] { connected = true; };
    client.OnDisconnected = [&] { disconnected = true; };
    ConnectTo(client, server);
    EXPECT_TRUE(connected);
    try {
        client.Connect(1000);
        FAIL();
    } catch (const ENetAlreadyConnected& e) {
        EXPECT_STREQ(e.what(), "Already connected.");
    }
    client.Disconnect();
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(client.IsConnected());
    // Host and Port are still set from ConnectTo, so the same client object can connect again
    // after Disconnect.
    client.Connect(5000);
    EXPECT_EQ(client.ReadLine(), "hello");
}

TEST(Connect, RefusedPortIsASocketError) {
    int port;
    {
        // The server lives only long enough to get a port number. When the block ends, nothing
        // listens on that port.
        FakeServer gone(nullptr);
        port = gone.Port();
    }
    TNetTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = port;
    try {
        client.Connect(2000);
        // Unlike FAIL, this does not leave the test, so the check after the catch still runs.
        ADD_FAILURE() << "connected";
    } catch (const ENetSocketError& e) {
        EXPECT_EQ(e.LastError, ECONNREFUSED);
        EXPECT_EQ(e.Error.Kind, TNetErrorKind::ConnectRefused);  // for the window to word
    }
    EXPECT_FALSE(client.IsConnected());
}

TEST(Connect, FullListenQueueTimesOut) {
    // A server that never accepts and whose queue is full drops new
    // handshakes: the connect must give up at its time-out.
    FakeServer server(nullptr, 0);
    std::vector<std::unique_ptr<TNetTCPClient>> fillers;
    // Each filler that connects takes a place in the queue. If one already times out, the
    // behaviour is shown and the test ends there.
    for (int i = 0; i < 4; ++i) {
        auto c = std::make_unique<TNetTCPClient>();
        c->Host = "127.0.0.1";
        c->Port = server.Port();
        try {
            c->Connect(300);
        } catch (const ENetConnectTimeout&) {
            SUCCEED();
            return;
        }
        // The vector keeps the fillers alive; destroying one here would give up its connection.
        fillers.push_back(std::move(c));
    }
    TNetTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    const auto t0 = std::chrono::steady_clock::now();
    try {
        client.Connect(300);
        // How many handshakes a full queue still takes depends on the kernel, so a connect that
        // succeeds skips the test.
        GTEST_SKIP() << "the kernel accepted every handshake";
    } catch (const ENetConnectTimeout& e) {
        EXPECT_STREQ(e.what(), "Connect timed out.");
        EXPECT_EQ(e.Error.Kind, TNetErrorKind::ConnectTimeout);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST(Buffers, ExtractRemoveAndCompaction) {
    TNetManagedBuffer b;
    std::size_t removed = 0;
    // Extract and Remove both report here: 3 bytes and 39997 bytes make the 40000 expected below.
    b.OnBytesRemoved = [&](TNetSimpleBuffer&, std::size_t n) { removed += n; };
    const std::string big(40000, 'q');
    b.Append(big.data(), big.size());
    b.Append("tail", 4);
    EXPECT_EQ(b.Extract(3), "qqq");
    b.Remove(39997);
    EXPECT_EQ(b.Size(), 4u);
    // Memory must point at the first byte still held, not at the start of what was once appended.
    EXPECT_EQ(std::string(b.Memory(), b.Size()), "tail");
    EXPECT_EQ(removed, 40000u);
    try {
        // Asking for 5 bytes when 4 are held raises and takes none, so the Remove(4) below still
        // finds them.
        b.Extract(5);
        FAIL();
    } catch (const ENetNotEnoughDataInBuffer& e) {
        EXPECT_STREQ(e.what(), "Not enough data in buffer.");
    }
    b.Remove(4);
    EXPECT_EQ(b.Size(), 0u);
}
