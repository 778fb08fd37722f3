// Streams over file handles, named files and memory blocks. Streams add no
// buffering: file reads and writes pass straight to the file-system table
// in force at the moment of the call.

#include "engine/streams/streams.h"

#include <cstring>

#include "engine/memory/memory.h"

namespace {

constexpr uint32_t kStreamsPerBlock = 10;

// Null until _baStreamOpen succeeds and again after _baStreamClose; BaStreamOpen fails while it is
// null.
BaPool* sStreamPool = nullptr;

bool isValidAccess(int32_t access) {
    return access == baFILEREAD || access == baFILEWRITE || access == baFILEAPPEND;
}

// Makes room for count more bytes after the position of a memory write
// stream: a first block of 512 bytes, then steps of 512, or of count when
// count is larger. The stream is unchanged when memory runs out.
bool memoryReserve(BaStream* stream, uint32_t count) {
    if (!stream->buffer) {
        void* block = BaMemoryAllocate(baSTREAMMEMORYSTEP);
        if (!block) return false;
        stream->buffer = block;
        stream->size = baSTREAMMEMORYSTEP;
    }
    // The position never exceeds the size, so the subtraction can't wrap, whereas position + count
    // could overflow 32 bits.
    if (stream->size - stream->position >= count) return true;

    // With size 512, position 500 and count 100, only 12 bytes are left and the capacity becomes
    // 1024; a count of 2000 gives 2512. Growing by at least count means one step is enough. The
    // sum is 64-bit so that a result too large for size is caught.
    const uint64_t capacity =
        uint64_t(stream->size) + (count < baSTREAMMEMORYSTEP ? baSTREAMMEMORYSTEP : count);
    if (capacity > UINT32_MAX) return false;
    void* grown = BaMemoryResize(stream->buffer, size_t(capacity));
    if (!grown) return false;
    stream->buffer = grown;
    stream->size = uint32_t(capacity);
    return true;
}

}  // namespace

int _baStreamOpen() {
    // A repeated call keeps the existing pool, and with it the streams already allocated.
    if (sStreamPool) return 1;
    sStreamPool = BaPoolCreate(sizeof(BaStream), kStreamsPerBlock);
    return sStreamPool ? 1 : 0;
}

void _baStreamClose() {
    BaPoolDestroy(sStreamPool);
    sStreamPool = nullptr;
}

BaStream* BaStreamOpen(int32_t kind, int32_t access, const void* argument) {
    if (!sStreamPool || !isValidAccess(access)) return nullptr;
    auto* stream = static_cast<BaStream*>(BaPoolAlloc(sStreamPool));
    if (!stream) return nullptr;
    // Zeroing gives a memory write stream its start state: no buffer, size 0 and position 0, which
    // memoryReserve takes as the cue for the first block.
    std::memset(stream, 0, sizeof *stream);
    stream->kind = kind;
    stream->access = access;

    bool opened = false;
    switch (kind) {
        case baSTREAMFILEHANDLE:
            if (argument) {
                // The stream takes over the handle only on success; when opening fails, closing it
                // remains the caller's job.
                stream->handle = const_cast<void*>(argument);
                opened = true;
            }
            break;
        case baSTREAMFILENAME: {
            BaFileSystem* fileSystem = BaFileSystemGet();
            if (argument && fileSystem->Open) {
                stream->handle = fileSystem->Open(fileSystem, static_cast<const char*>(argument), access, baFILEBINARY);
                opened = stream->handle != nullptr;
            }
            break;
        }
        case baSTREAMMEMORY: {
            if (access == baFILEWRITE) {
                opened = true;  // starts empty; the argument is not used
                break;
            }
            const auto* descriptor = static_cast<const BaMemoryDescriptor*>(argument);
            // A null buffer is accepted for an empty block, but not together with a nonzero size.
            if (!descriptor || (!descriptor->buffer && descriptor->size != 0)) break;
            stream->buffer = descriptor->buffer;
            stream->size = descriptor->size;
            // Append starts with no spare room, so the first write resizes the block: 100 bytes
            // plus a write of 10 gives capacity 612 and position 110. The caller's old pointer may
            // then be stale; the current one comes back through the descriptor at close.
            stream->position = access == baFILEAPPEND ? descriptor->size : 0;
            opened = true;
            break;
        }
        default:
            break;
    }
    if (!opened) {
        BaPoolFree(sStreamPool, stream);
        return nullptr;
    }
    return stream;
}

int BaStreamClose(BaStream* stream, BaMemoryDescriptor* descriptor) {
    if (!stream) return 0;
    int result = 0;
    if (stream->kind == baSTREAMMEMORY) {
        if (stream->access == baFILEREAD) {
            result = 1;
        } else if (descriptor) {
            descriptor->buffer = stream->buffer;
            // The bytes written, not the capacity: a single write of 10 bytes into a 512-byte
            // block reports 10. A write stream that was never written to hands over a null buffer
            // and size 0.
            descriptor->size = stream->position;
            result = 1;
        } else {
            // Nobody takes the data: don't leak it.
            BaMemoryFree(stream->buffer);
        }
    } else {
        // This is the table in force now, so it must still be the one the handle came from.
        BaFileSystem* fileSystem = BaFileSystemGet();
        if (fileSystem->Close) result = fileSystem->Close(stream->handle) ? 1 : 0;
    }
    if (sStreamPool) BaPoolFree(sStreamPool, stream);
    return result;
}

int BaStreamRead(BaStream* stream, void* buffer, uint32_t count) {
    if (!stream || !buffer || count == 0 || stream->access != baFILEREAD) return 0;
    if (stream->kind == baSTREAMMEMORY) {
        if (stream->size - stream->position < count) return 0;
        std::memcpy(buffer, static_cast<const unsigned char*>(stream->buffer) + stream->position, count);
        stream->position += count;
        return 1;
    }
    BaFileSystem* fileSystem = BaFileSystemGet();
    if (!fileSystem->Read) return 0;
    // Unlike the memory branch, a short read gives 0 after part of the buffer may have been filled
    // and the position moved.
    return fileSystem->Read(stream->handle, buffer, count) == count ? 1 : 0;
}

int BaStreamWrite(BaStream* stream, const void* buffer, uint32_t count) {
    if (!stream || !buffer || count == 0 || stream->access == baFILEREAD) return 0;
    if (stream->kind == baSTREAMMEMORY) {
        if (!memoryReserve(stream, count)) return 0;
        // The buffer pointer is read after memoryReserve, which may have replaced it.
        std::memcpy(static_cast<unsigned char*>(stream->buffer) + stream->position, buffer, count);
        stream->position += count;
        return 1;
    }
    BaFileSystem* fileSystem = BaFileSystemGet();
    if (!fileSystem->Write) return 0;
    return fileSystem->Write(stream->handle, buffer, count) == count ? 1 : 0;
}

int BaStreamBytesLeft(BaStream* stream, uint64_t* left) {
    if (!stream || !left || stream->access != baFILEREAD) return 0;
    if (stream->kind == baSTREAMMEMORY) {
        *left = stream->size - stream->position;
        return 1;
    }
    BaFileSystem* fileSystem = BaFileSystemGet();
    if (!fileSystem->Tell || !fileSystem->Seek) return 0;
    // The end is found by moving there, so the position is saved first; at byte 4 of 10 the answer
    // is 6.
    const int64_t position = fileSystem->Tell(stream->handle);
    if (position < 0 || !fileSystem->Seek(stream->handle, baSEEKEND, 0)) return 0;
    const int64_t end = fileSystem->Tell(stream->handle);
    // Goes back before the end is checked, so a failed Tell does not leave the stream at the end
    // of the file.
    const bool back = fileSystem->Seek(stream->handle, baSEEKSTART, position) == 1;
    if (!back || end < 0) return 0;
    *left = end > position ? uint64_t(end - position) : 0;
    return 1;
}

int BaStreamSkip(BaStream* stream, uint32_t count) {
    if (!stream || stream->access != baFILEREAD) return 0;
    if (count == 0) return 1;
    if (stream->kind == baSTREAMMEMORY) {
        if (stream->size - stream->position < count) {
            stream->position = stream->size;
            return 0;
        }
        stream->position += count;
        return 1;
    }
    // A seek past the end of a file succeeds, so seek to the last byte
    // skipped and read it: only a byte that is there proves the skip.
    BaFileSystem* fileSystem = BaFileSystemGet();
    if (!fileSystem->Seek || !fileSystem->Read) return 0;
    // Skipping 5 from position 2 seeks by 4 to byte 6 and reads it, which leaves position 7. The
    // count is widened first so that large values stay positive.
    if (!fileSystem->Seek(stream->handle, baSEEKCURRENT, int64_t(count) - 1)) return 0;
    unsigned char last;
    if (fileSystem->Read(stream->handle, &last, 1) == 1) return 1;
    fileSystem->Seek(stream->handle, baSEEKEND, 0);  // stop at the end, as memory streams do
    return 0;
}
