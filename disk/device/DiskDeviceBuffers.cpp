/*
 * Owns the device's byte buffers: a read buffer paired with a read-compare buffer, a ring of write
 * slots sharing one write-compare buffer, and a work buffer. Each block is held by a unique_ptr in
 * blocks_, and the setters mirror its raw pointer, size and capacity into the public fields the
 * rest of the device reads. Allocation uses nothrow new, so a failure shows as false or an empty
 * buffer with capacity 0 rather than an exception. Resizing only resets the size when the capacity
 * is large enough, and allocates otherwise. The same object also fills buffers from an xorshift128
 * state that persists between calls, and computes a 16-bit word checksum.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "disk/device/DiskDevice.h"
#include "disk/device/FillGenerator.h"
#include "platform/Framework.h"

namespace {

// Buffers report a failed allocation as a result, not as an exception.
std::unique_ptr<std::uint8_t[]> TryAllocate(std::uint32_t size) {
    // Nothrow new yields null on failure, leaving the unique_ptr empty for the caller to test.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

std::unique_ptr<std::uint8_t[]> TryAllocateZeroed(std::uint32_t size) {
    auto block = TryAllocate(size);
    if (block) {
        std::memset(block.get(), 0, size);
    }
    return block;
}

// A new block of size bytes holding the first oldCapacity bytes of old.
std::unique_ptr<std::uint8_t[]> TryGrow(const std::uint8_t* old, std::uint32_t oldCapacity,
                                        std::uint32_t size) {
    // Bytes past oldCapacity are left uninitialised.
    auto block = TryAllocate(size);
    if (block && old != nullptr && oldCapacity > 0) {
        std::memcpy(block.get(), old, oldCapacity);
    }
    return block;
}

constexpr std::uint32_t kSectorBytes = 512;

template <typename RandomWords>
FillGenerator GeneratorAt(const RandomWords& state) {
    // GeneratorAt and KeepState copy the four state words into a generator and back, so the
    // sequence continues across calls.
    return FillGenerator({state.x, state.y, state.z, state.w});
}

template <typename RandomWords>
void KeepState(const FillGenerator& generator, RandomWords& state) {
    const _XORSHIFT128 words = generator.State();
    state = {words.x, words.y, words.z, words.w};
}

// The sector into each whole sector of the buffer: once, then from the sectors already there, in
// doubling pieces.
void RepeatSector(std::uint8_t* buffer, std::uint32_t length, const std::uint8_t* sector) {
    // Only whole sectors are written; for length 1300, whole is 1024 and the last 276 bytes keep
    // their contents. With whole 2560, the pieces are 512, 1024, then 512. Each piece is at most
    // the bytes already done, so source and target never overlap.
    const std::uint32_t whole = length / kSectorBytes * kSectorBytes;
    if (whole == 0) {
        return;
    }
    std::memcpy(buffer, sector, kSectorBytes);
    for (std::uint32_t done = kSectorBytes; done < whole;) {
        const std::uint32_t piece = std::min(done, whole - done);
        std::memcpy(buffer + done, buffer, piece);
        done += piece;
    }
}

} // namespace

void DiskDevice::AllocateInitialBuffers() {
    constexpr std::uint32_t initial = 0x40000;

    // The read pair is kept only if both blocks were allocated; otherwise both are empty with
    // capacity 0.
    auto read = TryAllocateZeroed(initial);
    auto readCompare = TryAllocateZeroed(initial);
    if (read && readCompare) {
        SetReadPair(std::move(read), std::move(readCompare), initial);
    } else {
        SetReadPair(nullptr, nullptr, 0);
    }
    for (int slot = 0; slot < static_cast<int>(WriteRing.size()); ++slot) {
        auto block = TryAllocateZeroed(initial);
        // A slot whose block failed is recorded with capacity and size 0.
        const std::uint32_t capacity = block ? initial : 0;
        SetRingSlot(slot, std::move(block), capacity, capacity);
    }
    RingIndex = 0;
    // Mirroring slot 0 first makes WriteCapacity valid for sizing the compare buffer next.
    MirrorCurrentSlot();
    auto compare = WriteCapacity > 0 ? TryAllocateZeroed(WriteCapacity) : nullptr;
    if (compare) {
        SetWriteCompare(std::move(compare), WriteCapacity);
    } else {
        // The write buffer is not used without its compare companion.
        SetWriteCompare(nullptr, 0);
        // The current slot is emptied as well, so WriteBuffer becomes null.
        SetRingSlot(RingIndex, nullptr, 0, 0);
    }
    auto work = TryAllocateZeroed(initial);
    const std::uint32_t workCapacity = work ? initial : 0;
    SetWork(std::move(work), workCapacity);
}

// ---------------------------------------------------------------------------------------------
// Bookkeeping
// ---------------------------------------------------------------------------------------------
void DiskDevice::SetRingSlot(int slot, std::unique_ptr<std::uint8_t[]> block, std::uint32_t capacity,
                             std::uint32_t size) {
    // An empty block leaves the slot entry all zero. Changing the current slot re-mirrors it into
    // WriteBuffer, WriteSize and WriteCapacity.
    auto& owner = blocks_.Ring[static_cast<std::size_t>(slot)];
    owner = std::move(block);
    WriteRing[static_cast<std::size_t>(slot)] =
        owner ? _WRITE_RING_SLOT{owner.get(), capacity, size} : _WRITE_RING_SLOT{};
    if (slot == RingIndex) {
        MirrorCurrentSlot();
    }
}

void DiskDevice::MirrorCurrentSlot() {
    const auto& current = WriteRing[static_cast<std::size_t>(RingIndex)];
    WriteBuffer = current.Data;
    WriteSize = current.Size;
    WriteCapacity = current.Capacity;
}

void DiskDevice::SetWriteCompare(std::unique_ptr<std::uint8_t[]> block, std::uint32_t capacity) {
    blocks_.WriteCompare = std::move(block);
    WriteCompareBuffer = blocks_.WriteCompare.get();
    // Size and capacity are set only when the block is present, and are 0 otherwise.
    WriteCompareSize = WriteCompareCapacity = WriteCompareBuffer != nullptr ? capacity : 0;
}

void DiskDevice::SetReadPair(std::unique_ptr<std::uint8_t[]> read, std::unique_ptr<std::uint8_t[]> compare,
                             std::uint32_t capacity) {
    // The pair is kept only as a whole; one missing block drops the other and sets capacity to 0.
    if (!read || !compare) {
        read.reset();
        compare.reset();
        capacity = 0;
    }
    blocks_.Read = std::move(read);
    blocks_.ReadCompare = std::move(compare);
    ReadBuffer = blocks_.Read.get();
    ReadCompareBuffer = blocks_.ReadCompare.get();
    ReadSize = ReadCapacity = capacity;
}

void DiskDevice::SetWork(std::unique_ptr<std::uint8_t[]> block, std::uint32_t capacity) {
    blocks_.Work = std::move(block);
    WorkBuffer = blocks_.Work.get();
    WorkSize = WorkCapacity = WorkBuffer != nullptr ? capacity : 0;
}

// ---------------------------------------------------------------------------------------------
// Random fills
// ---------------------------------------------------------------------------------------------
std::uint32_t DiskDevice::XorShift128() {
    FillGenerator generator = GeneratorAt(RandomState);
    const std::uint32_t value = generator.Next();
    KeepState(generator, RandomState);
    return value;
}

void DiskDevice::SeedRandom() {
    // Each of the four words gets its own reseed of the platform generator before its value is
    // drawn.
    for (std::uint32_t* word : {&RandomState.x, &RandomState.y, &RandomState.z, &RandomState.w}) {
        platform::Randomize();
        *word = static_cast<std::uint32_t>(platform::RandomInt(2147483647));
    }
}

bool DiskDevice::FillRandom(std::uint8_t* buffer, std::uint32_t length) {
    if (buffer == nullptr) {
        return false;
    }
    // Reseeding on every fill means successive fills do not continue one sequence. A null buffer
    // returns false before the state changes.
    SeedRandom();
    FillGenerator generator = GeneratorAt(RandomState);
    // FillWordPairs is given half the length as its count.
    generator.FillWordPairs(buffer, length / 2);
    KeepState(generator, RandomState);
    return true;
}

bool DiskDevice::FillRandomSector(std::uint8_t* buffer, std::uint32_t length) {
    std::uint8_t sector[kSectorBytes];
    // The random sector is drawn before the null check, so the state advances even when false is
    // returned.
    FillRandom(sector, kSectorBytes);
    if (buffer == nullptr) {
        return false;
    }
    RepeatSector(buffer, length, sector);
    return true;
}

bool DiskDevice::FillWriteBufferRandom() {
    return FillRandom(WriteBuffer, WriteSize);
}

bool DiskDevice::FillWriteBufferRandomSector() {
    // PatternBlock is the sector source and must hold at least 512 bytes.
    FillRandom(PatternBlock, kSectorBytes);
    if (WriteBuffer == nullptr) {
        return false;
    }
    RepeatSector(WriteBuffer, WriteSize, PatternBlock);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sector checksum: the 16-bit sum of the little-endian words before it, stored low byte first.
// ---------------------------------------------------------------------------------------------
namespace {

std::uint16_t WordSum(const std::uint8_t* buffer, std::uint32_t length) {
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < length / 2; ++i) {
        // Words are little-endian, and the sum wraps at 16 bits. For bytes 01 02 03 04, the sum is
        // 0x0201 + 0x0403 = 0x0604. An odd final byte is not summed.
        sum = static_cast<std::uint16_t>(sum + (buffer[2 * i] | (buffer[2 * i + 1] << 8)));
    }
    return sum;
}

} // namespace

std::uint8_t DiskDevice::SetCheckSum(std::uint8_t* buffer, std::uint32_t length) {
    if (buffer == nullptr) {
        return ResultException;
    }
    const std::uint16_t sum = WordSum(buffer, length);
    // The sum is stored in the two bytes after length, so the buffer must hold length + 2 bytes.
    buffer[length] = static_cast<std::uint8_t>(sum & 0xFF);
    buffer[length + 1] = static_cast<std::uint8_t>(sum >> 8);
    return ResultPass;
}

std::uint8_t DiskDevice::CompareCheckSum(const std::uint8_t* buffer, std::uint32_t length) {
    if (buffer == nullptr) {
        return ResultException;
    }
    const std::uint16_t sum = WordSum(buffer, length);
    const std::uint16_t stored = static_cast<std::uint16_t>(buffer[length] | (buffer[length + 1] << 8));
    // Returns 1 for a match and 0 otherwise, keeping ResultException for a null buffer.
    return sum == stored ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Sizing
// ---------------------------------------------------------------------------------------------
bool DiskDevice::AllocReadBuffer(std::uint32_t size) {
    // Enough capacity means only the size changes. The read buffer is zeroed up to size; the
    // compare buffer is not.
    if (ReadCapacity >= size) {
        ReadSize = size;
        if (size > 0) {
            std::memset(ReadBuffer, 0, size);
        }
        return true;
    }
    // The old pair is released before the new one is allocated, so both are never held at once; a
    // failure leaves no read buffers.
    SetReadPair(nullptr, nullptr, 0);
    auto read = TryAllocateZeroed(size);
    auto compare = read ? TryAllocateZeroed(size) : nullptr;
    SetReadPair(std::move(read), std::move(compare), size);
    return ReadBuffer != nullptr;
}

bool DiskDevice::ResizeReadBuffer(std::uint32_t size, bool clear) {
    // With clear set, both buffers are zeroed up to the new size.
    if (ReadCapacity >= size) {
        ReadSize = size;
        if (clear && size > 0) {
            std::memset(ReadBuffer, 0, size);
            std::memset(ReadCompareBuffer, 0, size);
        }
        return true;
    }
    if (clear) {
        return AllocReadBuffer(size);
    }
    // Growing keeps the data read so far; the bytes behind it are left as allocated.
    auto read = TryGrow(ReadBuffer, ReadCapacity, size);
    auto compare = read ? TryGrow(ReadCompareBuffer, ReadCapacity, size) : nullptr;
    SetReadPair(std::move(read), std::move(compare), size);
    return ReadBuffer != nullptr;
}

bool DiskDevice::GrowSlot(int slot, std::uint32_t size) {
    const auto index = static_cast<std::size_t>(slot);
    const bool current = slot == RingIndex;
    // Capacity is never reduced; a smaller size only changes Size.
    if (WriteRing[index].Capacity >= size) {
        WriteRing[index].Size = size;
        if (current) {
            MirrorCurrentSlot();
        }
        return true;
    }
    auto block = TryGrow(WriteRing[index].Data, WriteRing[index].Capacity, size);
    if (!block) {
        // A failed growth empties the slot, and its old data are lost.
        SetRingSlot(slot, nullptr, 0, 0);
        return false;
    }
    SetRingSlot(slot, std::move(block), size, size);
    // Only the current slot needs the compare buffer to match. If the compare buffer cannot grow,
    // the slot is dropped too, as AllocateInitialBuffers does.
    if (current && WriteCompareCapacity < size) {
        SetWriteCompare(nullptr, 0);
        auto compare = TryAllocateZeroed(size);
        if (!compare) {
            SetRingSlot(slot, nullptr, 0, 0);
            return false;
        }
        SetWriteCompare(std::move(compare), size);
    }
    return true;
}

bool DiskDevice::AllocWriteBuffer(std::uint32_t size) {
    return GrowSlot(RingIndex, size);
}

bool DiskDevice::AllocRingBuffer(std::uint32_t size, int slot) {
    // An out-of-range slot returns false without touching the ring.
    if (slot < 0 || slot >= static_cast<int>(WriteRing.size())) {
        return false;
    }
    return GrowSlot(slot, size);
}

bool DiskDevice::AllocWorkBuffer(std::uint32_t size) {
    // The old block is released before the new one is allocated; a failure leaves no work buffer
    // with capacity 0.
    if (WorkCapacity < size) {
        SetWork(nullptr, 0);
        auto block = TryAllocate(size);
        if (!block) {
            return false;
        }
        SetWork(std::move(block), size);
    }
    WorkSize = size;
    // The used part is zeroed on every call, including calls that reuse capacity.
    if (size > 0) {
        std::memset(WorkBuffer, 0, size);
    }
    return true;
}
