// SHA-1, RC4 and Base64 of the cipher kit: published vectors, the kit's own
// stream-index rule, and cross-checks against Python's hashlib and base64.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Base64.h"
#include "core/Rc4.h"
#include "core/Sha1.h"

namespace {

std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    // The loop variable is unsigned because a negative char would give a negative index into the
    // digits after the shift.
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string Unhex(std::string_view hex) {
    std::string out;
    // Takes two digits at a time: "0102" gives the bytes 1 and 2. An odd last digit is dropped,
    // and a pair that does not start with a hex digit makes stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is not passed on, so the caller has to judge by the text.
std::string RunCapture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Plain RC4 pass with fresh indices over a given permutation, as the kit's
// rule describes: used to check the split-call behaviour independently.
std::string Rc4Pass(unsigned char (&s)[256], std::string_view in) {
    // Encrypts a copy of the input but changes the caller's permutation. A second call therefore
    // starts with i and j at 0 again, on the permutation the first one left.
    std::string out(in);
    unsigned i = 0, j = 0;
    for (auto& c : out) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        c = static_cast<char>(c ^ s[(s[i] + s[j]) & 255]);
    }
    return out;
}

// Builds the starting permutation: the identity, then 256 swaps steered by the key, which repeats
// when it is shorter. The key must not be empty, as its size is the divisor.
void Ksa(unsigned char (&s)[256], std::string_view key) {
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
        std::swap(s[i], s[j]);
    }
}

} // namespace

TEST(Sha1, FipsVectorsAndProperties) {
    struct Case {
        std::string input, digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(vl::TCK_sha1::Digest(c.input)), c.digest) << c.input.substr(0, 20);
    EXPECT_TRUE(vl::TCK_sha1::SelfTest());

    vl::TCK_sha1 h;
    EXPECT_EQ(h.Id(), 2);
    EXPECT_EQ(h.Algorithm(), "SHA1");
    EXPECT_EQ(h.HashSize(), 160);
}

TEST(Sha1, PiecewiseUpdatesEqualOneUpdateAndFinalWipes) {
    std::string data(1000, '\0');
    // Since 7 is odd, the bytes take all 256 values before the pattern repeats, so a block that is
    // lost, doubled or misplaced changes the digest.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    // Pieces that straddle the 56- and 64-byte marks of the block buffer.
    for (std::size_t cut : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 999u}) {
        vl::TCK_sha1 h;
        h.Init();
        h.UpdateText(std::string_view(data).substr(0, cut));
        // An empty update between the two pieces, even with a null pointer, must not disturb the
        // running hash.
        h.Update(nullptr, 0);
        h.UpdateText(std::string_view(data).substr(cut));
        std::string d(20, '\0');
        h.Final(d.data());
        EXPECT_EQ(d, vl::TCK_sha1::Digest(data)) << cut;
        EXPECT_FALSE(h.Initialized());
    }
}

TEST(Sha1, UseBeforeInitRaises) {
    vl::TCK_sha1 h;
    char d[20];
    EXPECT_THROW(h.Update("x", 1), vl::ECK_hash);
    try {
        h.Final(d);
        // Reached only when Final did not throw, so a missing exception fails the test instead of
        // passing unnoticed.
        FAIL();
    } catch (const vl::ECK_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    h.Init();
    h.Final(d);
    EXPECT_THROW(h.Final(d), vl::ECK_hash); // Final wiped it
}

TEST(Rc4, PublishedVectorsInOneCall) {
    struct Case {
        std::string key, plain, cipherHex;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
        {Unhex("0102030405"), std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
    };
    for (const auto& c : cases) {
        vl::TCK_rc4 r;
        // The key size is given in bits: "Key" has three bytes, so 24.
        r.Init(c.key.data(), static_cast<uint32_t>(c.key.size() * 8));
        std::string buf = c.plain;
        // Input and output are the same buffer, so these vectors also cover encryption in place.
        r.EncryptBuffer(buf.data(), buf.data(), static_cast<uint32_t>(buf.size()));
        EXPECT_EQ(Hex(buf), c.cipherHex) << c.key;
    }
    EXPECT_TRUE(vl::TCK_rc4::SelfTest());
    vl::TCK_rc4 r;
    EXPECT_EQ(r.Id(), 19);
    EXPECT_EQ(r.Algorithm(), "RC4");
    EXPECT_EQ(r.MaxKeySize(), 2048);
}

TEST(Rc4, IndicesRestartEveryCallAndResetRestoresTheFreshStream) {
    const std::string key = "secret";
    vl::TCK_rc4 r;
    // 48 bits are the six bytes of "secret".
    r.Init(key.data(), 48);
    std::string a = "abc", b = "de";
    r.EncryptBuffer(a.data(), a.data(), 3);
    r.EncryptBuffer(b.data(), b.data(), 2);

    unsigned char s[256];
    Ksa(s, key);
    const std::string whole = Rc4Pass(s, "abcde"); // one 5-byte call, fresh key
    // The first call agrees with the single pass, as both start from the fresh permutation with
    // indices at 0.
    EXPECT_EQ(a, whole.substr(0, 3));

    // The pass above changed s, so it is built anew before the two calls are replayed.
    Ksa(s, key);
    Rc4Pass(s, "abc");
    EXPECT_EQ(b, Rc4Pass(s, "de")); // a new pass from i = j = 0 on the left permutation
    // If the indices carried on between calls, b would equal the last two bytes of the single
    // pass.
    EXPECT_NE(b, whole.substr(3, 2));

    // Reset brings back the permutation made from the key without the key being given again.
    r.Reset();
    std::string five = "abcde";
    r.EncryptBuffer(five.data(), five.data(), 5);
    EXPECT_EQ(five, whole);

    // Decryption needs the same call lengths in the same order.
    r.Reset();
    r.DecryptBuffer(a.data(), a.data(), 3);
    r.DecryptBuffer(b.data(), b.data(), 2);
    EXPECT_EQ(a + b, "abcde");
}

TEST(Rc4, KeySizeChecksAndUninitialisedUse) {
    // 300 bytes, so that even the largest size tried, 2052 bits or 257 bytes begun, stays inside
    // the key.
    const std::string key(300, 'k');
    struct Case {
        uint32_t bits;
        bool ok;
    } cases[] = {{0, false}, {4, false}, {8, true}, {12, true}, {10, false}, {160, true}, {2048, true}, {2052, false}};
    for (const auto& c : cases) {
        vl::TCK_rc4 r;
        if (c.ok) {
            EXPECT_NO_THROW(r.Init(key.data(), c.bits)) << c.bits;
            EXPECT_TRUE(r.Initialized());
        } else {
            try {
                r.Init(key.data(), c.bits);
                ADD_FAILURE() << c.bits;
            } catch (const vl::ECK_cipher& e) {
                EXPECT_STREQ(e.what(), "Invalid key size");
            }
        }
    }
    vl::TCK_rc4 r;
    char x = 0;
    try {
        r.EncryptBuffer(&x, &x, 1);
        FAIL();
    } catch (const vl::ECK_cipher& e) {
        EXPECT_STREQ(e.what(), "Cipher not initialized");
    }
    r.Init(key.data(), 40);
    // Wipe puts the cipher back to its state before Init, so it refuses work until it is keyed
    // again.
    r.Wipe();
    EXPECT_FALSE(r.Initialized());
    EXPECT_THROW(r.DecryptBuffer(&x, &x, 1), vl::ECK_cipher);
}

TEST(Rc4, TextsKeyedFromPasswordRoundTripInSequence) {
    // An empty text, bytes above 127 and a text longer than the 256-entry permutation are all part
    // of the sequence.
    const std::vector<std::string> texts = {"Dupont", "", "Jean-Fran\xE7ois", "x", std::string(500, '\x80')};
    vl::TCK_rc4 enc;
    enc.InitKeyFromPassword("m0t de passe");
    std::vector<std::string> crypted;
    for (const auto& t : texts) crypted.push_back(enc.EncryptText(t));
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(crypted[i].size(), vl::Base64EncodedLength(texts[i].size())) << i;
    EXPECT_EQ(crypted[1], "");
    // The same text twice in a row is encrypted with different key stream.
    EXPECT_NE(enc.EncryptText("Dupont"), crypted[0]);

    vl::TCK_rc4 dec;
    dec.InitKeyFromText("m0t de passe", [] { return std::make_unique<vl::TCK_sha1>(); });
    // The order matters: each text is decrypted with the permutation left by those before it, so
    // leaving out a non-empty one would spoil the rest.
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(dec.DecryptText(crypted[i]), texts[i]) << i;

    // Keying is the SHA-1 digest of the password's bytes.
    const std::string digest = vl::TCK_sha1::Digest("m0t de passe");
    vl::TCK_rc4 manual;
    // The digest has 20 bytes, hence 160 bits.
    manual.Init(digest.data(), 160);
    EXPECT_EQ(manual.EncryptText(texts[0]), crypted[0]);

    // A failing hash factory gives the kit's memory message.
    vl::TCK_rc4 broken;
    try {
        // The factory's bad_alloc must not reach the caller as it is; it comes out as the cipher's
        // own exception.
        broken.InitKeyFromText("pw", []() -> std::unique_ptr<vl::TCK_hash> { throw std::bad_alloc(); });
        FAIL();
    } catch (const vl::ECK_cipher& e) {
        EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
    }
}

TEST(Base64, PaddingAndTruncatedInput) {
    struct Case {
        std::string plain, encoded;
    } cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
        {"\xFF\xFE\xFD", "//79"}, {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vl::Base64EncodeText(c.plain), c.encoded);
        EXPECT_EQ(vl::Base64DecodeText(c.encoded), c.plain);
    }
    // 1 to 3 characters past the last whole group are ignored.
    EXPECT_EQ(vl::Base64DecodeText("YWJjY"), "abc");
    EXPECT_EQ(vl::Base64DecodeText("YWJjYW"), "abc");
    EXPECT_EQ(vl::Base64DecodeText("YWJjYWJ"), "abc");
    // Three characters make no whole group, so nothing is decoded, although "YQ==" would give "a".
    EXPECT_EQ(vl::Base64DecodeText("YQ="), "");
    // Padding is read group by group: "=" third gives one byte whatever follows, "=" fourth
    // two, and a padded group may stand before others.
    EXPECT_EQ(vl::Base64DecodeText("YQ=x"), "a");
    // "YWI=" gives "ab" and the group after it "abc"; the padding ends its own group, not the
    // text.
    EXPECT_EQ(vl::Base64DecodeText("YWI=YWJj"), "ababc");
    EXPECT_EQ(vl::Base64DecodeText("YQ==YQ=="), "aa");
    EXPECT_EQ(vl::Base64DecodeText("YWJjYQ==Y"), "abca");
}

TEST(CipherKit, AgreesWithPythonHashlibAndBase64) {
    vl::test::TempDir dir;
    // The fixed seed gives the same inputs in every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<std::string> inputs;
    // Lengths 0 to 3 cover each Base64 remainder. The others surround the SHA-1 block edges: 55
    // bytes plus one padding byte and the 8-byte length fill exactly 64, while 56 need a second
    // block.
    for (std::size_t len : {0u, 1u, 2u, 3u, 55u, 56u, 57u, 63u, 64u, 65u, 1000u, 100000u}) {
        std::string s(len, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        inputs.push_back(s);
    }
    std::ostringstream script;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = dir.File("in" + std::to_string(i));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Python reads it.
        std::ofstream(path, std::ios::binary) << inputs[i];
    }
    // Python prints one line for each file: the hex digest, a blank and the Base64 text. For the
    // empty input the blank is still there with nothing after it.
    const std::string cmd = "/usr/bin/python3 -c \"import sys,hashlib,base64\n"
                            "for p in sys.argv[1:]:\n"
                            "  d=open(p,'rb').read(); print(hashlib.sha1(d).hexdigest(), base64.b64encode(d).decode())\" ";
    std::string args;
    // The files are passed in the order of the inputs, which is what lets the loop below match
    // line by line.
    for (std::size_t i = 0; i < inputs.size(); ++i) args += " " + dir.File("in" + std::to_string(i));
    std::istringstream out(RunCapture(cmd + args));
    for (const auto& in : inputs) {
        std::string line;
        // If Python could not run there is no output, and the test stops here at the first input.
        ASSERT_TRUE(std::getline(out, line)) << "python gave too few lines";
        const auto blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos);
        EXPECT_EQ(Hex(vl::TCK_sha1::Digest(in)), line.substr(0, blank)) << in.size();
        EXPECT_EQ(vl::Base64EncodeText(in), line.substr(blank + 1)) << in.size();
        EXPECT_EQ(vl::Base64DecodeText(line.substr(blank + 1)), in) << in.size();
    }
}
