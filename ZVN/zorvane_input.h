// The bounded byte reader of the row decoders: a dump stream whose position is kept
// beside it, so that a row costs one position query of the stream instead of one per
// value, and whose every read is checked against the file size before anything is
// read or allocated. A read that would pass the end fails the row with zvn_eof_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

#include "TK/tk_utils.h"

// A read that would pass the end of the file: the rest of the row is lost, so the
// next row cannot be found from it (level 0, "Can't read record. EOF reached").
class zvn_eof_error : public tk_exception {
public:
    zvn_eof_error() : tk_exception("Can't read record. EOF reached", 0) {}
};

// The stream's own position always equals `pos`.
class zvn_input {
public:
    zvn_input(std::istream& stream, int64_t file_size);
    std::istream& stream;
    int64_t pos;
    int64_t size;

    // True when at least n more bytes stand in the file.
    bool have(int64_t n) const { return pos >= 0 && pos + n <= size; }

    [[noreturn]] void fail_eof() {
        stream.clear();
        throw zvn_eof_error();
    }

    // Reads exactly n bytes or fails the row.
    void read(void* buf, std::size_t n) {
        if (n == 0) return;
        if (pos < 0 || pos > size || static_cast<uint64_t>(n) > static_cast<uint64_t>(size - pos))
            fail_eof();
        // Straight from the stream's buffer: the few bytes of a length word or a number
        // come one by one from its read area, longer values in one piece.
        std::streambuf* sb = stream.rdbuf();
        if (sb == nullptr || !stream.good()) fail_eof();
        char* out = static_cast<char*>(buf);
        std::size_t got = 0;
        if (n <= 8) {
            for (; got < n; ++got) {
                const std::streambuf::int_type c = sb->sbumpc();
                if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof()))
                    break;
                out[got] = std::streambuf::traits_type::to_char_type(c);
            }
        } else {
            got = static_cast<std::size_t>(sb->sgetn(out, static_cast<std::streamsize>(n)));
        }
        if (got != n) fail_eof();
        pos += static_cast<int64_t>(n);
    }

    uint8_t u8() {
        uint8_t b;
        read(&b, 1);
        return b;
    }
    uint16_t u16le() {
        uint8_t b[2];
        read(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    uint16_t u16be() {
        uint8_t b[2];
        read(b, 2);
        return static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
    uint32_t u32le() {
        uint8_t b[4];
        read(b, 4);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    uint64_t u64le() {
        uint8_t b[8];
        read(b, 8);
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
        return v;
    }

    // Moves to a position inside the file (a position outside fails the row).
    void seek(int64_t to) {
        if (to < 0 || to > size) fail_eof();
        if (stream.rdstate() != std::ios::goodbit) stream.clear();
        stream.seekg(static_cast<std::streamoff>(to), std::ios::beg);
        pos = to;
    }

    // Passes n bytes, which must stand in the file.
    void skip(int64_t n) {
        if (pos < 0 || n < 0 || pos + n > size) fail_eof();
        if (n == 0) return;
        if (n <= 256) {
            // A short run (a LOB locator, the word before the LOB data) is read through
            // the stream's buffer like any value, without the istream's own work.
            char passed[256];
            read(passed, static_cast<std::size_t>(n));
            return;
        }
        if (n <= 65536) {
            // Reading past the bytes keeps the stream's buffer; a seek would drop it.
            stream.ignore(static_cast<std::streamsize>(n));
            if (stream.gcount() != n) fail_eof();
        } else {
            stream.seekg(static_cast<std::streamoff>(n), std::ios::cur);
            if (!stream) fail_eof();
        }
        pos += n;
    }
};
