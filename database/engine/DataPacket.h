// DataPacket: the node packet (TDataPacket), the binary container in which nodes travel: from a node to the
// page store, between server and client, and into the undo copy of a node being edited. A packet is a
// 14-byte header and node records; a record is a 78-byte header, the key and named, typed fields, some of
// them embedded objects holding further fields. The byte layout is in docs/formats/node-packet.md.
// Nodes, the page store, the protocol, the server, the client and the node cache use it; most packets come
// from TDataPacketPool (ObjectPool.h). OXN::CompressDataPacket deflates a packet's body for the wire.
//
// A packet is not thread-safe: it belongs to one thread at a time and travels between threads only
// through the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Currency.h"
#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/Object.h"
#include "engine/OXNTypes.h"

namespace kv {

class OXNObject;
class OXNParams;
class TMemBuffer;
class TGUIDCollection;
class TDataPacket;
struct TNodeRef;

// Packet-only field codes beside the shared value codes (OXNTypes.h): an embedded object (the same code
// as ftNodeClass), the "_Children" list and (shared) ftBLOB.
inline constexpr TFieldType ftEmbeddedObject = 21, ftChildren = 25;

// How hard OXN::CompressDataPacket deflates (the connection's and the client settings' choice).
enum OXNCompressionLevel : uint8_t { crlNone, crlFast, crlNormal, crlMax };

inline constexpr uint32_t kDataPacketVersion = 1;
inline constexpr size_t kDataPacketHeaderSize = 14;
inline constexpr uint16_t kNodeHeaderVersion = 1;
inline constexpr size_t kNodeHeaderSize = 78;
// The header's lengths are 32-bit: a packet never grows past this.
inline constexpr size_t kMaxDataPacketSize = 0xFFFFFFFFu;
// A field's 4-byte size keeps bit 31 for the item form, so data of 0x7FFFFFFF bytes or more is refused.
inline constexpr size_t kMaxFieldDataSize = 0x7FFFFFFEu;
// FieldsOffset (79 + key bytes) is 16-bit.
inline constexpr size_t kMaxNodeKeyBytes = 0xFFFFu - kNodeHeaderSize - 1;
// Embedded objects nest at most this deep, written or opened (the system's objects nest two deep).
inline constexpr int kMaxEmbeddedObjectDepth = 64;
// BLOBs of at most this many bytes are never compressed.
inline constexpr size_t kBLOBCompressionThreshold = 100;

#pragma pack(push, 1)
// The fixed header of a node record, as it lies in the packet (unaligned: read and write it in place
// through a pointer from GetCurrentNode or OpenedNode, never bind references to its members).
struct OXNNodeHeader {
  uint16_t NodeHeaderVersion;
  uint32_t DataLen;  // header, key and fields
  TGUID ID;
  TGUID Parent;
  uint16_t FieldsOffset;  // 79 + key bytes
  uint32_t FieldsCount;   // top-level fields; an embedded object counts as one
  uint32_t ReferencingNodesPage;
  uint32_t ChildrenPage;
  int32_t ClassID;
  double DateTimeCreated;
  double DateTimeLastModified;
  uint32_t Version;
  uint8_t VersionAware;
  uint8_t Deleted;
};
#pragma pack(pop)
static_assert(sizeof(OXNNodeHeader) == kNodeHeaderSize);

// One field's header as parsed. The name is held as its place in the packet buffer (offsets stay valid
// when the buffer grows, addresses would not); a one-byte name also as the character itself.
struct TNodeFieldHeader {
  uint32_t DataSize = 0;
  uint16_t ItemCount = 0;
  uint16_t ItemSize = 0;
  TFieldType ValType = 0;
  bool OneByteName = false;
  char NameChar = 0;       // the character of a one-byte name
  size_t NameOffset = 0;   // the name's first byte in the buffer
  uint32_t NameLen = 0;    // name bytes without the terminator
};

struct TDPField {
  TNodeFieldHeader Header;
  uint32_t FieldHeaderLen = 0;  // from the type byte to the data
  size_t FieldOffset = 0;       // of the type byte, from the start of the packet buffer
  size_t DataOffset() const { return FieldOffset + FieldHeaderLen; }
};

// An embedded object being written or opened. Positions are offsets in the packet buffer.
struct TEmbeddedObjectDescr {
  std::string Name;
  size_t Pos = 0;        // the type byte
  size_t Len = 0;        // header and data
  uint32_t HeaderLen = 0;
  size_t DataPos = 0;
  size_t DataLen = 0;
  std::vector<TDPField> FieldArray;  // parsed fields of an opened object
  int FieldCount = 0;
};

namespace OXN {
// Deflates the packet's body for the wire: the packet's own header becomes {1, 14 + compressed length,
// write position, compressed, 0} and the deflated body is kept by the packet. Header: the packet's 14
// header bytes; Body: the deflated body (empty for a packet without records). Both stay valid until the
// packet changes; reading Data rewrites the header as plain. crlNone and crlFast deflate at level 1,
// crlNormal at zlib's default, crlMax at 9.
void CompressDataPacket(TDataPacket& Packet, const uint8_t*& Header, std::span<const uint8_t>& Body,
                        OXNCompressionLevel Level);

// A packet as a parameter (code 33), for the protocol's requests and replies.
// AddDataPacket: the packet's bytes with a fresh plain header. AddCompressedDataPacket: its header and
// deflated body (CompressDataPacket). GetDataPacket: Packet cleared, then loaded from the parameter's
// bytes (SetData; on failure the packet is left cleared and the error passes on); the parameter block's
// own errors for an absent name or another type.
void AddDataPacket(OXNParams& Params, std::string_view Name, TDataPacket& Packet);
void AddCompressedDataPacket(OXNParams& Params, std::string_view Name, TDataPacket& Packet,
                             OXNCompressionLevel Level);
void GetDataPacket(const OXNParams& Params, std::string_view Name, TDataPacket& Packet);
}  // namespace OXN

// Names and keys are UTF-8 here and code page 1250 in the packet. Readers look fields up by name in the
// current scope: the innermost opened embedded object, else the opened record; the first match in field
// order wins. Readers do not check the stored type (ReadDouble of a Currency field converts); a fixed-size
// reader given a shorter field reads its bytes and zero for the rest.
//
// Damage found in loaded bytes raises OXNException naming the operation ("TDataPacket.SetData: ...",
// "TDataPacket.OpenNode: ...", "TDataPacket.OpenEmbeddedObject: ..."), an invalid field code
// OXNIllegalValTypeException "Nieprawidłowy typ pola.".
class TDataPacket : public TObject {
 public:
  // No buffer yet: the first write allocates max(BufferSize, needed) bytes.
  explicit TDataPacket(size_t BufferSize = 4096);
  ~TDataPacket() override;
  TDataPacket(const TDataPacket&) = delete;
  TDataPacket& operator=(const TDataPacket&) = delete;

  // ---- Whole packet

  // Write position 14 (0 without a buffer); nothing written or opened; the deflated copy freed. The
  // buffer stays.
  void Clear();
  // The buffer with a fresh plain header {1, write position, write position, 0, 0} (a buffer is made
  // when there is none); BufferLen bytes of it are the packet. Valid until the next change.
  const uint8_t* Data();
  size_t BufferLen() const { return FWritePos; }
  // Loads a packet from Len bytes at Bytes (a plain or a deflated one). The packet is checked: its header,
  // its record chain and each record's key. Damage raises and leaves the packet cleared.
  void SetData(const void* Bytes, size_t Len);
  bool Empty() const { return FWritePos == 0 || FWritePos == kDataPacketHeaderSize; }
  int NodesCount() const;
  bool Exists(const TGUID& ID) const;
  bool UseBLOBCompression() const { return FUseBLOBCompression; }
  void SetUseBLOBCompression(bool Value) { FUseBLOBCompression = Value; }

  // ---- Writing records: BeginNode, fields, EndNode; one record at a time.

  // Starts a record: header version 1, the ID, FieldsOffset 79 + key bytes, everything else 0, the key
  // and its zero byte. Raises when a record is still being written, or when the key takes more than
  // kMaxNodeKeyBytes bytes ("TDataPacket.BeginNode: key too long ...").
  void BeginNode(const TGUID& ID, std::string_view Key);
  // The header of the record being written, for the node's writer to fill in (Parent, ClassID, dates,
  // Version, flags); nullptr when none. Valid until the next write.
  OXNNodeHeader* GetCurrentNode();
  // The page store's form: starts a record from a stored node record (header, key and fields as they lie
  // in the page file). With DontWriteFields only header and key are taken (FieldsCount 0); with
  // ZeroPageNumbers the copy's ReferencingNodesPage and ChildrenPage are 0. Further fields may follow.
  // A record shorter than its header and key, or whose key has no zero byte, raises
  // "TDataPacket.BeginNode: damaged node record." and writes nothing.
  void BeginNode(std::span<const uint8_t> Record, bool DontWriteFields, bool ZeroPageNumbers);
  // DataLen := the record's length. Raises when no record is being written or an embedded object is open.
  void EndNode();

  // Typed writers: one field named Name in the record being written, or in the innermost embedded object
  // being written. Names: not empty, no zero byte, first character below 128 (a one-character name is
  // stored as that byte with bit 7 set); anything else is refused, nothing written.
  void WriteInteger(std::string_view Name, int32_t Value);
  void WriteCardinal(std::string_view Name, uint32_t Value);
  void WriteDouble(std::string_view Name, double Value);
  void WriteCurrency(std::string_view Name, Currency Value);
  void WriteDateTime(std::string_view Name, TDateTime Value);
  void WriteDate(std::string_view Name, TDateTime Value);
  void WriteTime(std::string_view Name, TDateTime Value);
  void WriteInt64(std::string_view Name, int64_t Value);
  void WriteBoolean(std::string_view Name, bool Value);
  void WriteWord(std::string_view Name, uint16_t Value);
  void WriteSmallInt(std::string_view Name, int16_t Value);
  void WriteEnum(std::string_view Name, uint16_t Value);
  void WriteGUID(std::string_view Name, const TGUID& Value);
  void WriteNodeRef(std::string_view Name, const TGUID& Value);
  // Code 20: the text in code page 1250 and a zero byte; zero bytes inside become spaces.
  void WriteAnsiString(std::string_view Name, std::string_view Value);
  // Codes 23 and 22: the GUIDs, 16 bytes each, in the collection's order (bucket 0 first in bucket mode).
  // Up to 65535 items carry ItemCount and ItemSize 16; more are written in the plain-size form.
  void WriteGUIDCollection(std::string_view Name, const TGUIDCollection& Collection);
  void WriteNodeRefCollection(std::string_view Name, const TGUIDCollection& Collection);
  // Code 30: the block's binary form.
  void WriteParams(std::string_view Name, const OXNParams& Params);
  // Code 31: the bytes as they are.
  void WriteMemBuffer(std::string_view Name, const TMemBuffer& Buffer);
  void WriteMemBuffer(std::string_view Name, const void* Data, size_t DataLen);
  // Code 27: with UseBLOBCompression on, DoNotCompress off and more than 100 bytes, the bytes are encoded
  // as an LZMA block (level 2) and the image is written when it is shorter; else the bytes as they are.
  void WriteBLOB(std::string_view Name, const TMemBuffer& Buffer);
  void WriteBLOB(std::string_view Name, const void* Data, bool DoNotCompress, size_t DataLen);
  // When Count > 0: "_Children" (code 25) holding the ID of each of the Count references.
  void WriteChildren(const TNodeRef* References, int Count);
  // The page store's form: "_Children" holding the IDs of a stored children list, when it has any.
  void WriteChildren(std::span<const TGUID> Children);
  // Code 21: the fields written until EndEmbeddedObject belong to the object; objects nest (at most
  // kMaxEmbeddedObjectDepth deep).
  void BeginEmbeddedObject(std::string_view Name);
  void EndEmbeddedObject();
  // An embedded object holding Object's fields, then its extra data. On failure nothing of it stays.
  void WriteObject(std::string_view Name, OXNObject& Object, bool SaveCalculated);
  // The field writer every typed writer ends in. With ItemCount and ItemSize both nonzero the data is
  // their product and the item form is written. Raises OXNException "TDataPacket.Write: dane pola są za
  // długie." for data of 0x7FFFFFFF bytes or more and OXNIllegalValTypeException for an invalid code.
  void Write(std::string_view Name, TFieldType ValType, const void* Data, size_t DataLen, uint16_t ItemCount = 0,
             uint16_t ItemSize = 0);

  // ---- Reading records: open one at a time; its top-level fields are parsed once.

  // The opened record's ID (a copy held by the packet, valid until the next open or close); nullptr and
  // nothing opened when there is no such record.
  const TGUID* OpenFirstNode();
  const TGUID* OpenNextNode();
  // Raises OXNException "TDataPacket.OpenNode: Node not found" (nothing opened) for an absent ID.
  const TGUID* OpenNode(const TGUID& ID);
  void CloseNode();
  // The opened record's header in the buffer (unaligned, see OXNNodeHeader); nullptr when none.
  const OXNNodeHeader* OpenedNode() const;
  const TGUID* OpenedNodeID() const { return FOpenedPos == kNone ? nullptr : &FOpenedID; }
  size_t OpenedNodeLen() const { return FOpenedPos == kNone ? 0 : FOpenedLen; }
  std::string OpenedNodeKey() const;

  // Typed readers by name; Found tells whether the field is there. An absent field leaves the target
  // untouched (the value readers give 0, empty or nil), except ReadParams, ReadMemBuffer and ReadBLOB,
  // which empty theirs first.
  int32_t ReadInteger(std::string_view Name, bool& Found) const;
  uint32_t ReadCardinal(std::string_view Name, bool& Found) const;
  // A Currency field reads as its amount.
  double ReadDouble(std::string_view Name, bool& Found) const;
  Currency ReadCurrency(std::string_view Name, bool& Found) const;
  TDateTime ReadDateTime(std::string_view Name, bool& Found) const;
  TDateTime ReadDate(std::string_view Name, bool& Found) const;
  TDateTime ReadTime(std::string_view Name, bool& Found) const;
  int64_t ReadInt64(std::string_view Name, bool& Found) const;
  bool ReadBoolean(std::string_view Name, bool& Found) const;
  uint16_t ReadWord(std::string_view Name, bool& Found) const;
  int16_t ReadSmallInt(std::string_view Name, bool& Found) const;
  uint16_t ReadEnum(std::string_view Name, bool& Found) const;
  TGUID ReadGUID(std::string_view Name, bool& Found) const;
  TGUID ReadNodeRef(std::string_view Name, bool& Found) const;
  // UTF-8 of the stored text, up to its zero byte.
  std::string ReadAnsiString(std::string_view Name, bool& Found) const;
  // The field's data in place (code page 1250 for a text, Size counting its zero byte); valid until the
  // packet changes. nullptr and Size 0 when absent.
  const char* ReadPAnsiChar(std::string_view Name, size_t& Size, bool& Found) const;
  void ReadParams(std::string_view Name, OXNParams& Params, bool& Found) const;
  void ReadMemBuffer(std::string_view Name, TMemBuffer& Buffer, bool& Found) const;
  // The bytes through TMemBuffer::LoadData, so an LZMA image arrives decoded.
  void ReadBLOB(std::string_view Name, TMemBuffer& Buffer, bool& Found) const;
  // The field's GUIDs loaded into the collection (by the byte size, whichever form was written).
  void ReadGUIDCollection(std::string_view Name, TGUIDCollection& Collection, bool& Found) const;
  void ReadNodeRefCollection(std::string_view Name, TGUIDCollection& Collection, bool& Found) const;
  // ReadGUIDCollection of "_Children"; returns Found.
  bool ReadChildren(TGUIDCollection& Collection) const;

  // Readers by field index in the current scope; an index outside it raises.
  TGUID ReadNodeRef(int Index) const;
  void ReadNodeRefCollection(int Index, TGUIDCollection& Collection) const;
  void ReadMemBuffer(int Index, TMemBuffer& Buffer) const;

  bool FieldExists(std::string_view Name) const;
  // The field's code (0 when absent) and sizes.
  TFieldType GetFieldDescription(std::string_view Name, uint16_t& ItemCount, uint16_t& ItemSize,
                                 uint32_t& DataSize) const;
  // By index in the current scope; an index outside it raises.
  TFieldType GetFieldDescription(int Index, std::string& Name, uint16_t& ItemCount, uint16_t& ItemSize,
                                 uint32_t& DataSize) const;
  // Fields in the current scope.
  int ScopeFieldCount() const { return static_cast<int>(Scope().size()); }

  // Opens the embedded object named Name in the current scope, which it then becomes until
  // CloseEmbeddedObject. Returns the object's position, -1 when absent (nothing opened).
  int64_t OpenEmbeddedObject(std::string_view Name);
  void CloseEmbeddedObject();
  // The innermost opened object, nullptr when none.
  const TEmbeddedObjectDescr* ReadEmbeddedObjectDescr() const;
  // Opens the object, loads Object's extra data and then its fields, and closes it (also on failure).
  void ReadObject(std::string_view Name, OXNObject& Object, bool& Found);

  // Clear Collection, then add every node reference of the opened record in field order: each NodeRef
  // field's value and every GUID of each NodeRef collection field (top-level fields).
  void OpenedNodeRefs(TGUIDCollection& Collection) const;
  // The same IDs appended to Refs (which is not cleared), without a collection to make: the page store reads
  // the references of every record an update writes.
  void OpenedNodeRefs(std::vector<TGUID>& Refs) const;
  // The node references of one node record (a stored record, as BeginNode takes it) appended to Refs in
  // field order, read in place: the same IDs, checks and errors as copying the record into a packet, opening
  // it and calling OpenedNodeRefs, without the copy (the page store reads the references of every record an
  // update rewrites).
  static void RecordNodeRefs(std::span<const uint8_t> Record, std::vector<TGUID>& Refs);
  void GetAllNodeRefs(TGUIDCollection& Collection) const { OpenedNodeRefs(Collection); }

 private:
  friend void OXN::CompressDataPacket(TDataPacket&, const uint8_t*&, std::span<const uint8_t>&, OXNCompressionLevel);

  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Makes room for Count more bytes behind the write position.
  void Reserve(size_t Count);
  void Append(const void* Bytes, size_t Count);
  void WriteHeader(uint32_t StoredLen, uint32_t PlainLen, uint8_t Compressed);
  // The field name in code page 1250 (in Scratch unless ASCII), checked; raises when no record is being
  // written. Where names the operation in the error.
  std::string_view PacketName(std::string_view Name, std::string& Scratch, const char* Where) const;
  void WriteGUIDs(std::string_view Name, TFieldType ValType, const TGUIDCollection& Collection);
  void CountField();

  // The end of the checked record at Pos (Where names the operation in the error).
  size_t CheckedRecordEnd(size_t Pos, const char* Where) const;
  // Where the walk of records stops: the write position, or the start of the record being written.
  size_t RecordsEnd() const { return FNodePos == kNone ? FWritePos : FNodePos; }
  const TGUID* OpenAt(size_t Pos);
  // Parses the field at Pos, which must end by Limit.
  TDPField ParseField(size_t Pos, size_t Limit, const char* Where) const;
  const std::vector<TDPField>& Scope() const;
  void CheckScope(const char* Where) const;  // raises when no record is opened
  const TDPField* Find(std::string_view Name, const char* Where) const;
  const TDPField& FieldAt(int Index, const char* Where) const;
  const uint8_t* FieldData(const TDPField& Field) const { return FBuffer.get() + Field.DataOffset(); }
  // Copies up to Size bytes of the field's data into Out, zero for what the field lacks.
  void ReadFixedData(const TDPField& Field, void* Out, size_t Size) const;
  template <typename T>
  T ReadValue(std::string_view Name, bool& Found, const char* Where) const;

  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FBufferSize = 0;
  size_t FInitialSize;
  size_t FWritePos = 0;
  size_t FReadPos = 0;  // the record OpenNextNode opens
  bool FUseBLOBCompression = false;
  std::vector<uint8_t> FCompressed;  // the deflated body, when one was made
  std::vector<uint8_t> FScratch;     // GUID tables being written
  std::string FScratchText;          // a text being written

  // Writing.
  size_t FNodePos = kNone;
  std::vector<TEmbeddedObjectDescr> FWriteObjects;

  // Reading.
  size_t FOpenedPos = kNone;
  size_t FOpenedLen = 0;
  TGUID FOpenedID;
  std::vector<TDPField> FFields;  // the opened record's top-level fields
  std::vector<TEmbeddedObjectDescr> FOpenObjects;
};

}  // namespace kv
