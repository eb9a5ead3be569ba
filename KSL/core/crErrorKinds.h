/*
 * Gives each error an identity and a readable text in one object: the array's address says which
 * error it is, its characters say so to a person. The arrays have static lifetime, so an operation
 * can return one without allocating, and a caller can keep the pointer as long as it likes and
 * must not free it. A null result carries no text, so test for it before printing.
 */
#pragma once

// Error kinds of the system library and the file layer. Operations return null on success or one
// of these shared constants; callers may compare the returned pointer with a constant, so every
// site returns the constant itself, never a copy.
namespace KSL::Error {

// Inline makes this one object for the whole program. A plain constexpr array would have internal
// linkage, giving each source file its own copy, and a result returned from one file would then
// not equal the constant named in another. A literal with the same characters may also have
// another address, so return and compare by the constant's name.
inline constexpr char FileNotFound[] = "File Not Found";
inline constexpr char PathNotFound[] = "Path Not Found";
inline constexpr char TooManyOpenFiles[] = "Too Many Open Files";
inline constexpr char AccessDenied[] = "Access Denied";
inline constexpr char VolumeNotFound[] = "Volume Not Found";
inline constexpr char NoMoreFiles[] = "No More Files";
inline constexpr char WriteProtect[] = "Write Protect";
inline constexpr char NotReady[] = "Not Ready";
inline constexpr char SharingViolation[] = "Sharing Violation";
// An array, not a pointer: sizeof DiskFull is 10, nine characters and the terminating zero, while
// returning the name yields the shared address.
inline constexpr char DiskFull[] = "Disk Full";
inline constexpr char NoUnicodeTranslation[] = "No Unicode Translation";
inline constexpr char FileSystemError[] = "File Sytem Error";
inline constexpr char InvalidChar[] = "Invalid Char";
inline constexpr char EndsWithDot[] = "Ends With Dot";
inline constexpr char BeginsWithSpace[] = "Begins With Space";
inline constexpr char ReservedWinName[] = "Reserved Win Name";
inline constexpr char RenameCrossFSs[] = "Rename Cross FSs";
inline constexpr char PoolError[] = "Pool Error";
inline constexpr char InvalidFormat[] = "Invalid Format";
inline constexpr char BlockError[] = "Block Error";
inline constexpr char AllocationError[] = "Allocation Error";
inline constexpr char MemoryBlockNotSizable[] = "Memory block is not sizable";
inline constexpr char PersistError[] = "Persist Error";
inline constexpr char IniError[] = "INI error";
inline constexpr char RegistryKeyError[] = "Registry Key Error";
inline constexpr char Utf8BufferOverflow[] = "UTF8 buffer overflow";

inline constexpr char XmlInvalidPointer[] = "XML Invalid Pointer";
inline constexpr char XmlStackError[] = "XML Stack Error";
// From here to XmlUnboundPrefix the names follow Expat's XML_Error codes 1 to 27 in order. They
// are separate objects, so a code cannot be turned into an error by pointer arithmetic; it needs
// an explicit mapping.
inline constexpr char XmlNoMemory[] = "XML No Memory";
inline constexpr char XmlSyntaxError[] = "XML Syntax Error";
inline constexpr char XmlNoElements[] = "XML No Elements";
inline constexpr char XmlInvalidToken[] = "XML Invalid Token";
inline constexpr char XmlUnclosedToken[] = "XML Unclosed Token";
inline constexpr char XmlPartialChar[] = "XML PartitialChar";
inline constexpr char XmlTagMismatch[] = "XML Tag Mismatch";
inline constexpr char XmlDuplicateAttribute[] = "XML Duplicate Attribute";
inline constexpr char XmlJunkAfterDocElement[] = "XML Junk After Doc Element";
inline constexpr char XmlParamEntityRef[] = "XML Param Entity Ref";
inline constexpr char XmlUndefinedEntity[] = "XML Undefined Entity";
inline constexpr char XmlRecursiveEntityRef[] = "XML Recursive Entity Ref";
inline constexpr char XmlAsyncEntity[] = "XML Async Entity";
inline constexpr char XmlBadCharRef[] = "XML Bad Char Ref";
inline constexpr char XmlBinaryEntityRef[] = "XML Binary Entity Ref";
inline constexpr char XmlAttrExternalEntityRef[] = "XML Attr Extrn Entity Ref";
inline constexpr char XmlMisplacedXmlPi[] = "XML Misplaced Xml Pi";
inline constexpr char XmlUnknownEncoding[] = "XML Unknown Encoding";
inline constexpr char XmlIncorrectEncoding[] = "XML Incorect Encoding";
inline constexpr char XmlUnclosedCDataSection[] = "XML Unclosed CData Section";
inline constexpr char XmlExternalEntityHandling[] = "XML External Entity Handling";
inline constexpr char XmlNotStandalone[] = "XML Not Stand alone";
inline constexpr char XmlUnexpectedState[] = "XML Unexpected State";
inline constexpr char XmlEntityDeclaredInPe[] = "XML Entity Declared In Pe";
inline constexpr char XmlFeatureRequestedInDtd[] = "XML Feature Requested In Dtdm";
inline constexpr char XmlCantChangeFeature[] = "XML Can't Change Feature Once Parsing";
inline constexpr char XmlUnboundPrefix[] = "XML Unbound Prefix";

} // namespace KSL::Error
