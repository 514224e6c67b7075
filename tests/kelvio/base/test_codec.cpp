/*
 * Checks the text decoders and the zlib reader against fixed pairs and a stream packed on the
 * spot, and requires InvalidValue for malformed input. Base64 is checked in both directions,
 * base85 only in decoding.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "kelvio/base/codec.hpp"
#include "kelvio/base/errors.hpp"

using namespace kelvio;

TEST(Codec, Base64) {
    // One, two and three bytes cover both paddings and none. The explicit length keeps the leading
    // NUL, and 00 FF FE splits into 0, 15, 63, 62, which reaches both '/' and '+'.
    const struct {
        std::string bytes, text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (const auto& c : cases) {
        EXPECT_EQ(codec::base64_encode(c.bytes), c.text);
        EXPECT_EQ(codec::base64_decode(c.text), c.bytes);
    }
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "=Zm9"})
        EXPECT_THROW(codec::base64_decode(bad), InvalidValue) << bad;
}

TEST(Codec, Base85WithTheGitAlphabet) {
    const struct {
        std::string bytes, text;
    } cases[] = {{"", ""},
                 {"a", "VE"},
                 {std::string("\0\x01\x02\x03\x04\xFF", 6), "009C61pf"},
                 {"hello world", "Xk~0{Zy<MXa%^M"}};
    for (const auto& c : cases) EXPECT_EQ(codec::base85_decode(c.text), c.bytes);
    // A lone character cannot carry a byte, and five '~' make 85^5 - 1 = 4437053124, more than 32
    // bits hold.
    for (const char* bad : {"V", "VE\"", "~~~~~", "abcd "}) EXPECT_THROW(codec::base85_decode(bad), InvalidValue) << bad;
}

TEST(Codec, ZlibInflate) {
    const std::string plain(100000, 'k');
    uLongf n = compressBound(static_cast<uLong>(plain.size()));
    std::string packed(n, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(plain.size()), 9),
              Z_OK);
    packed.resize(n);
    EXPECT_EQ(codec::zlib_inflate(packed), plain);
    // Three bytes less cuts into the four byte checksum at the end, so the data is complete but
    // the stream is not.
    EXPECT_THROW(codec::zlib_inflate(packed.substr(0, packed.size() - 3)), InvalidValue);
    EXPECT_THROW(codec::zlib_inflate(packed + "x"), InvalidValue);
    EXPECT_THROW(codec::zlib_inflate("not zlib"), InvalidValue);
}
