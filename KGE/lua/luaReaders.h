/*
 * Gives a fixed name to the address of each Read instantiation the bindings can pick, so that a
 * call site states the kinds it expects without spelling out template arguments. Nothing is read
 * here: Read does the work, steered at compile time by a bool and a list of Token values. The
 * header includes nothing itself, so Read and Token must be declared before it is included. The
 * constants hold no changing state and depend on no order of use. Within the counting and the
 * non-counting group, shorter lists come before longer ones.
 */
#pragma once
// The named argument readers: one per list of argument kinds that a binding reads. Read_ members
// check the argument count first; ReadNoCount_ members read their positions and ignore the rest.
// Included by luaArgs.h.

namespace KGE::LuaArgs {

// The name is only a label: the Token list after the bool decides what is read, so the two must be
// changed together or a call site will say one thing and read another. Being inline, each constant
// is one object across all source files that include the header. Being constexpr, its value is
// known at compile time and can serve as a template argument. The pointer type is deduced, so a
// new signature for Read needs no edits here.
inline constexpr auto Read_Bool = &Read<true, Token::Bool>;
inline constexpr auto Read_Box = &Read<true, Token::Box>;
inline constexpr auto Read_Entity = &Read<true, Token::Entity>;
inline constexpr auto Read_Int = &Read<true, Token::Int>;
// MapIntInt is a single token, so this reader takes one argument, not a map followed by two
// integers. Count the tokens in the template list, not the capitalised words in the name, to know
// how many arguments an entry covers.
inline constexpr auto Read_MapIntInt = &Read<true, Token::MapIntInt>;
inline constexpr auto Read_Obj = &Read<true, Token::Obj>;
inline constexpr auto Read_ObjList = &Read<true, Token::ObjList>;
// Point, PointVal and PointVec are separate tokens and so give separate instantiations, although
// their names share a beginning. One can't be swapped for another without choosing a different
// reader; the same goes for Obj and ObjList, and for Str and StrId.
inline constexpr auto Read_Point = &Read<true, Token::Point>;
inline constexpr auto Read_PointVal = &Read<true, Token::PointVal>;
inline constexpr auto Read_PointVec = &Read<true, Token::PointVec>;
inline constexpr auto Read_Str = &Read<true, Token::Str>;
inline constexpr auto Read_StrId = &Read<true, Token::StrId>;
inline constexpr auto Read_Bool_Bool = &Read<true, Token::Bool, Token::Bool>;
inline constexpr auto Read_Box_Box = &Read<true, Token::Box, Token::Box>;
// Order is part of the choice: this entry expects the Box first and the Int second, while
// Read_Int_Box expects them the other way round. Both cover two arguments, so a count check alone
// can't tell which of the two a call was meant for.
inline constexpr auto Read_Box_Int = &Read<true, Token::Box, Token::Int>;
inline constexpr auto Read_Box_Point = &Read<true, Token::Box, Token::Point>;
inline constexpr auto Read_Box_Str = &Read<true, Token::Box, Token::Str>;
inline constexpr auto Read_Entity_Int = &Read<true, Token::Entity, Token::Int>;
inline constexpr auto Read_Entity_Str = &Read<true, Token::Entity, Token::Str>;
inline constexpr auto Read_Int_Box = &Read<true, Token::Int, Token::Box>;
inline constexpr auto Read_Int_Int = &Read<true, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Str = &Read<true, Token::Int, Token::Str>;
inline constexpr auto Read_ObjList_Int = &Read<true, Token::ObjList, Token::Int>;
inline constexpr auto Read_ObjList_Point = &Read<true, Token::ObjList, Token::Point>;
inline constexpr auto Read_Obj_Bool = &Read<true, Token::Obj, Token::Bool>;
inline constexpr auto Read_Obj_Int = &Read<true, Token::Obj, Token::Int>;
inline constexpr auto Read_Obj_Obj = &Read<true, Token::Obj, Token::Obj>;
inline constexpr auto Read_Obj_Point = &Read<true, Token::Obj, Token::Point>;
inline constexpr auto Read_Obj_PointVal = &Read<true, Token::Obj, Token::PointVal>;
inline constexpr auto Read_Obj_PointVec = &Read<true, Token::Obj, Token::PointVec>;
inline constexpr auto Read_Obj_Str = &Read<true, Token::Obj, Token::Str>;
inline constexpr auto Read_Obj_StrId = &Read<true, Token::Obj, Token::StrId>;
// PointArr has no reader of its own. In this list of names it stands first and is followed by a
// PointVal, here alone and further down with two or three Int arguments after it.
inline constexpr auto Read_PointArr_PointVal = &Read<true, Token::PointArr, Token::PointVal>;
inline constexpr auto Read_PointVal_Int = &Read<true, Token::PointVal, Token::Int>;
inline constexpr auto Read_PointVal_PointVal = &Read<true, Token::PointVal, Token::PointVal>;
inline constexpr auto Read_PointVec_Int = &Read<true, Token::PointVec, Token::Int>;
inline constexpr auto Read_PointVec_PointVec = &Read<true, Token::PointVec, Token::PointVec>;
// Names in this block are sorted by character code, where an underscore comes after the capital
// letters. That is why the Point_ entries follow the PointArr_, PointVal_ and PointVec_ ones, and
// Obj_ follows ObjList_. Look there before adding a pair, since a second definition of the same
// name does not compile.
inline constexpr auto Read_Point_Bool = &Read<true, Token::Point, Token::Bool>;
inline constexpr auto Read_Point_Box = &Read<true, Token::Point, Token::Box>;
inline constexpr auto Read_Point_Int = &Read<true, Token::Point, Token::Int>;
inline constexpr auto Read_Point_Point = &Read<true, Token::Point, Token::Point>;
inline constexpr auto Read_StrId_Int = &Read<true, Token::StrId, Token::Int>;
inline constexpr auto Read_Str_Bool = &Read<true, Token::Str, Token::Bool>;
inline constexpr auto Read_Str_Box = &Read<true, Token::Str, Token::Box>;
inline constexpr auto Read_Str_Int = &Read<true, Token::Str, Token::Int>;
// Two arguments, as the map is one token. Compare Read_Str_Int_Int, which covers three: a string
// and two separate integers.
inline constexpr auto Read_Str_MapIntInt = &Read<true, Token::Str, Token::MapIntInt>;
inline constexpr auto Read_Str_Point = &Read<true, Token::Str, Token::Point>;
inline constexpr auto Read_Str_Str = &Read<true, Token::Str, Token::Str>;
inline constexpr auto Read_Box_Int_Int = &Read<true, Token::Box, Token::Int, Token::Int>;
inline constexpr auto Read_Box_Point_Int = &Read<true, Token::Box, Token::Point, Token::Int>;
inline constexpr auto Read_Entity_Int_Int = &Read<true, Token::Entity, Token::Int, Token::Int>;
inline constexpr auto Read_Entity_Int_Str = &Read<true, Token::Entity, Token::Int, Token::Str>;
inline constexpr auto Read_Int_Box_Int = &Read<true, Token::Int, Token::Box, Token::Int>;
inline constexpr auto Read_Int_Int_Bool = &Read<true, Token::Int, Token::Int, Token::Bool>;
inline constexpr auto Read_Int_Int_Int = &Read<true, Token::Int, Token::Int, Token::Int>;
// NumVec is one argument in third place, so this list has the same length as Read_Int_Int_Int and
// Read_Int_Int_Bool and differs from them only in the kind of its last token.
inline constexpr auto Read_Int_Int_NumVec = &Read<true, Token::Int, Token::Int, Token::NumVec>;
inline constexpr auto Read_Int_Str_Bool = &Read<true, Token::Int, Token::Str, Token::Bool>;
// The Bool is the third argument here, but the fourth in Read_ObjList_ObjList_Int_Bool, where an
// Int comes before it. A binding that moves from one form to the other must take the flag from its
// new place.
inline constexpr auto Read_ObjList_ObjList_Bool = &Read<true, Token::ObjList, Token::ObjList, Token::Bool>;
// Start of a family that grows at the end: this list has three kinds, then Read_Obj_Bool_Point_Int
// has four and Read_Obj_Bool_Point_Int_Int five. The leading three keep their places, so a binding
// with optional trailing integers needs one counting reader for each length it accepts.
inline constexpr auto Read_Obj_Bool_Point = &Read<true, Token::Obj, Token::Bool, Token::Point>;
inline constexpr auto Read_Obj_Int_Bool = &Read<true, Token::Obj, Token::Int, Token::Bool>;
inline constexpr auto Read_Obj_Int_Int = &Read<true, Token::Obj, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Point = &Read<true, Token::Obj, Token::Int, Token::Point>;
inline constexpr auto Read_Obj_Int_Str = &Read<true, Token::Obj, Token::Int, Token::Str>;
inline constexpr auto Read_Obj_ObjList_Bool = &Read<true, Token::Obj, Token::ObjList, Token::Bool>;
inline constexpr auto Read_Obj_Obj_Int = &Read<true, Token::Obj, Token::Obj, Token::Int>;
inline constexpr auto Read_Obj_PointVec_Int = &Read<true, Token::Obj, Token::PointVec, Token::Int>;
inline constexpr auto Read_Obj_Point_Bool = &Read<true, Token::Obj, Token::Point, Token::Bool>;
inline constexpr auto Read_Obj_Point_Int = &Read<true, Token::Obj, Token::Point, Token::Int>;
inline constexpr auto Read_Obj_Str_Int = &Read<true, Token::Obj, Token::Str, Token::Int>;
inline constexpr auto Read_Obj_Str_Str = &Read<true, Token::Obj, Token::Str, Token::Str>;
inline constexpr auto Read_PointVal_Int_Int = &Read<true, Token::PointVal, Token::Int, Token::Int>;
inline constexpr auto Read_PointVal_Obj_Int = &Read<true, Token::PointVal, Token::Obj, Token::Int>;
inline constexpr auto Read_PointVal_PointVal_Int = &Read<true, Token::PointVal, Token::PointVal, Token::Int>;
inline constexpr auto Read_PointVec_Point_Int = &Read<true, Token::PointVec, Token::Point, Token::Int>;
inline constexpr auto Read_Point_Int_Bool = &Read<true, Token::Point, Token::Int, Token::Bool>;
inline constexpr auto Read_Point_Int_Int = &Read<true, Token::Point, Token::Int, Token::Int>;
inline constexpr auto Read_Point_Int_Point = &Read<true, Token::Point, Token::Int, Token::Point>;
inline constexpr auto Read_Point_PointVec_Int = &Read<true, Token::Point, Token::PointVec, Token::Int>;
inline constexpr auto Read_Point_Point_Box = &Read<true, Token::Point, Token::Point, Token::Box>;
inline constexpr auto Read_Point_Point_Int = &Read<true, Token::Point, Token::Point, Token::Int>;
// Lists made of points go up to four of them. With four arguments the last may be an Int or a
// Point, and with five the fourth may be either, as in Read_Point_Point_Point_Int_Int and
// Read_Point_Point_Point_Point_Int. In both cases the length is equal and only the kind at that
// place separates the forms.
inline constexpr auto Read_Point_Point_Point = &Read<true, Token::Point, Token::Point, Token::Point>;
inline constexpr auto Read_StrId_Int_Int = &Read<true, Token::StrId, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Box_Box = &Read<true, Token::Str, Token::Box, Token::Box>;
inline constexpr auto Read_Str_Int_Int = &Read<true, Token::Str, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Int_Str = &Read<true, Token::Str, Token::Int, Token::Str>;
inline constexpr auto Read_Str_Point_Point = &Read<true, Token::Str, Token::Point, Token::Point>;
inline constexpr auto Read_Str_Str_Bool = &Read<true, Token::Str, Token::Str, Token::Bool>;
inline constexpr auto Read_Str_Str_Str = &Read<true, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_Box_Int_Int_Int = &Read<true, Token::Box, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Box_PointVec_Int_Int = &Read<true, Token::Box, Token::PointVec, Token::Int, Token::Int>;
inline constexpr auto Read_Entity_Int_Int_Int = &Read<true, Token::Entity, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Entity_Int_Str_Int = &Read<true, Token::Entity, Token::Int, Token::Str, Token::Int>;
inline constexpr auto Read_Int_Int_Int_Bool = &Read<true, Token::Int, Token::Int, Token::Int, Token::Bool>;
inline constexpr auto Read_Int_Int_Int_Int = &Read<true, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Int_Str_Bool = &Read<true, Token::Int, Token::Int, Token::Str, Token::Bool>;
inline constexpr auto Read_ObjList_ObjList_Int_Bool =
    &Read<true, Token::ObjList, Token::ObjList, Token::Int, Token::Bool>;
// Has the same length as Read_ObjList_ObjList_Int_Bool and the same first three kinds; only the
// fourth argument differs. NumVecVec is again a single token, distinct from NumVec.
inline constexpr auto Read_ObjList_ObjList_Int_NumVecVec =
    &Read<true, Token::ObjList, Token::ObjList, Token::Int, Token::NumVecVec>;
inline constexpr auto Read_Obj_Bool_Point_Int = &Read<true, Token::Obj, Token::Bool, Token::Point, Token::Int>;
inline constexpr auto Read_Obj_Int_Int_Int = &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Int_Point = &Read<true, Token::Obj, Token::Int, Token::Int, Token::Point>;
inline constexpr auto Read_Obj_Int_Str_Int = &Read<true, Token::Obj, Token::Int, Token::Str, Token::Int>;
inline constexpr auto Read_Obj_Obj_Bool_Int = &Read<true, Token::Obj, Token::Obj, Token::Bool, Token::Int>;
inline constexpr auto Read_Obj_Obj_Int_Bool = &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Bool>;
inline constexpr auto Read_Obj_Obj_Int_Int = &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Point_Int_Bool = &Read<true, Token::Obj, Token::Point, Token::Int, Token::Bool>;
inline constexpr auto Read_Obj_Point_Int_Int = &Read<true, Token::Obj, Token::Point, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Str_Str_Int = &Read<true, Token::Obj, Token::Str, Token::Str, Token::Int>;
inline constexpr auto Read_PointArr_PointVal_Int_Int =
    &Read<true, Token::PointArr, Token::PointVal, Token::Int, Token::Int>;
inline constexpr auto Read_Point_Int_Int_Int = &Read<true, Token::Point, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Point_Int_Int_Point = &Read<true, Token::Point, Token::Int, Token::Int, Token::Point>;
inline constexpr auto Read_Point_Int_Point_Int = &Read<true, Token::Point, Token::Int, Token::Point, Token::Int>;
inline constexpr auto Read_Point_Point_Int_Int = &Read<true, Token::Point, Token::Point, Token::Int, Token::Int>;
inline constexpr auto Read_Point_Point_Point_Int = &Read<true, Token::Point, Token::Point, Token::Point, Token::Int>;
inline constexpr auto Read_Point_Point_Point_Point =
    &Read<true, Token::Point, Token::Point, Token::Point, Token::Point>;
inline constexpr auto Read_Str_Box_Box_Int = &Read<true, Token::Str, Token::Box, Token::Box, Token::Int>;
inline constexpr auto Read_Str_Box_Int_Int = &Read<true, Token::Str, Token::Box, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Int_Int_Bool = &Read<true, Token::Str, Token::Int, Token::Int, Token::Bool>;
inline constexpr auto Read_Str_Int_Int_Int = &Read<true, Token::Str, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Str_Str_Str = &Read<true, Token::Str, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_Int_Int_Int_Int_Int =
    &Read<true, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
// Adds a second Bool after the four kinds of Read_ObjList_ObjList_Int_Bool. The earlier places
// don't move, so code that handles the first four values can stay the same for both lengths.
inline constexpr auto Read_ObjList_ObjList_Int_Bool_Bool =
    &Read<true, Token::ObjList, Token::ObjList, Token::Int, Token::Bool, Token::Bool>;
inline constexpr auto Read_ObjList_Point_Int_Point_Bool =
    &Read<true, Token::ObjList, Token::Point, Token::Int, Token::Point, Token::Bool>;
inline constexpr auto Read_Obj_Bool_Point_Int_Int =
    &Read<true, Token::Obj, Token::Bool, Token::Point, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Int_Int_Int =
    &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Int_Int_Str =
    &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int, Token::Str>;
inline constexpr auto Read_Obj_Obj_Int_Bool_Bool =
    &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Bool, Token::Bool>;
inline constexpr auto Read_Obj_Obj_Int_Int_Int =
    &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_PointVec_Point_Point_Int =
    &Read<true, Token::Obj, Token::PointVec, Token::Point, Token::Point, Token::Int>;
inline constexpr auto Read_PointArr_PointVal_Int_Int_Int =
    &Read<true, Token::PointArr, Token::PointVal, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_PointVal_Box_PointVec_Int_Int =
    &Read<true, Token::PointVal, Token::Box, Token::PointVec, Token::Int, Token::Int>;
// Five PointVal arguments, extended further down by two integers (seven arguments) and by three
// (eight). There is no entry with just one integer, so a call with six arguments has no counting
// reader in this family.
inline constexpr auto Read_PointVal_PointVal_PointVal_PointVal_PointVal =
    &Read<true, Token::PointVal, Token::PointVal, Token::PointVal, Token::PointVal, Token::PointVal>;
inline constexpr auto Read_Point_Int_Point_Bool_Obj =
    &Read<true, Token::Point, Token::Int, Token::Point, Token::Bool, Token::Obj>;
inline constexpr auto Read_Point_Int_Point_Int_Point =
    &Read<true, Token::Point, Token::Int, Token::Point, Token::Int, Token::Point>;
inline constexpr auto Read_Point_Point_Point_Int_Int =
    &Read<true, Token::Point, Token::Point, Token::Point, Token::Int, Token::Int>;
inline constexpr auto Read_Point_Point_Point_Point_Int =
    &Read<true, Token::Point, Token::Point, Token::Point, Token::Point, Token::Int>;
inline constexpr auto Read_Str_Box_Box_Bool_Bool =
    &Read<true, Token::Str, Token::Box, Token::Box, Token::Bool, Token::Bool>;
// The lists that begin with Str, Box, Box take no, one, two or five integers in the counting
// group; the form with three exists only as ReadNoCount_Str_Box_Box_Int_Int_Int. Choose by the
// full list, since neighbouring lengths are not all present.
inline constexpr auto Read_Str_Box_Box_Int_Int =
    &Read<true, Token::Str, Token::Box, Token::Box, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Box_Int_Int_Int =
    &Read<true, Token::Str, Token::Box, Token::Int, Token::Int, Token::Int>;
// Shares its length and first four kinds with Read_Str_Box_Int_Int_Int, but ends in a Point.
// Read_Str_Box_Int_Int_Int_Point has both the third integer and the Point, which moves the Point
// from fifth to sixth place.
inline constexpr auto Read_Str_Box_Int_Int_Point =
    &Read<true, Token::Str, Token::Box, Token::Int, Token::Int, Token::Point>;
inline constexpr auto Read_Str_Box_Str_Int_Int =
    &Read<true, Token::Str, Token::Box, Token::Str, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Point_Str_Str_Point =
    &Read<true, Token::Str, Token::Point, Token::Str, Token::Str, Token::Point>;
inline constexpr auto Read_Int_Int_Int_Int_Bool_Bool =
    &Read<true, Token::Int, Token::Int, Token::Int, Token::Int, Token::Bool, Token::Bool>;
inline constexpr auto Read_Int_Int_Int_Int_Int_Int =
    &Read<true, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Obj_Obj_Obj_ObjList_Bool =
    &Read<true, Token::Int, Token::Obj, Token::Obj, Token::Obj, Token::ObjList, Token::Bool>;
inline constexpr auto Read_ObjList_Int_PointVec_Point_Point_Int =
    &Read<true, Token::ObjList, Token::Int, Token::PointVec, Token::Point, Token::Point, Token::Int>;
inline constexpr auto Read_ObjList_Point_Int_Str_Int_Int =
    &Read<true, Token::ObjList, Token::Point, Token::Int, Token::Str, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Int_Int_Int_Int =
    &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Point_Int_Int_Int_Int =
    &Read<true, Token::Obj, Token::Point, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Box_Int_Int_Int_Point =
    &Read<true, Token::Str, Token::Box, Token::Int, Token::Int, Token::Int, Token::Point>;
inline constexpr auto Read_Str_Box_Str_Int_Int_Point =
    &Read<true, Token::Str, Token::Box, Token::Str, Token::Int, Token::Int, Token::Point>;
inline constexpr auto Read_PointVal_PointVal_PointVal_PointVal_PointVal_Int_Int =
    &Read<true, Token::PointVal, Token::PointVal, Token::PointVal, Token::PointVal, Token::PointVal, Token::Int,
          Token::Int>;
inline constexpr auto Read_Point_Int_Int_Str_Str_Str_Str =
    &Read<true, Token::Point, Token::Int, Token::Int, Token::Str, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_Str_Str_Str_Str_Str_Str_Str =
    &Read<true, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_PointVal_PointVal_PointVal_PointVal_PointVal_Int_Int_Int =
    &Read<true, Token::PointVal, Token::PointVal, Token::PointVal, Token::PointVal, Token::PointVal, Token::Int,
          Token::Int, Token::Int>;
inline constexpr auto Read_Str_Box_Box_Int_Int_Int_Int_Int =
    &Read<true, Token::Str, Token::Box, Token::Box, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
// Grid appears only at the head of this eight-argument list and of its non-counting twin at the
// end of the header. The two differ in nothing but the bool, so a change to the kinds of one
// usually has to be weighed for the other.
inline constexpr auto Read_Grid_Int_Point_Int_Int_Int_Int_Int =
    &Read<true, Token::Grid, Token::Int, Token::Point, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Str_Str_Str_Str_Str_Str_Str =
    &Read<true, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str>;
// With the bool false, two points followed by three more arguments look the same to this reader as
// two points alone. Where a binding tries several of these in turn, the longer list must come
// first: ReadNoCount_Point_Point_Int after this one would never get the chance to read the
// integer.
inline constexpr auto ReadNoCount_Point_Point = &Read<false, Token::Point, Token::Point>;
inline constexpr auto ReadNoCount_Point_Point_Int = &Read<false, Token::Point, Token::Point, Token::Int>;
// Has no counting twin. The nearest counting list, Read_Point_Int_Point_Bool_Obj, needs a fifth
// argument, which this reader would leave unread.
inline constexpr auto ReadNoCount_Point_Int_Point_Bool =
    &Read<false, Token::Point, Token::Int, Token::Point, Token::Bool>;
inline constexpr auto ReadNoCount_Point_Int_Point_StrId =
    &Read<false, Token::Point, Token::Int, Token::Point, Token::StrId>;
inline constexpr auto ReadNoCount_Point_Int_Int_Int_Int =
    &Read<false, Token::Point, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto ReadNoCount_Point_Point_Int_Int_Int =
    &Read<false, Token::Point, Token::Point, Token::Int, Token::Int, Token::Int>;
inline constexpr auto ReadNoCount_Point_Int_Point_Int_Bool_Bool =
    &Read<false, Token::Point, Token::Int, Token::Point, Token::Int, Token::Bool, Token::Bool>;
// Differs from the entry before it only in the fifth place, StrId instead of Bool. Since neither
// looks at the count, that one kind is all that separates the two forms.
inline constexpr auto ReadNoCount_Point_Int_Point_Int_StrId_Bool =
    &Read<false, Token::Point, Token::Int, Token::Point, Token::Int, Token::StrId, Token::Bool>;
inline constexpr auto ReadNoCount_Str_Box_Box_Int_Int_Int =
    &Read<false, Token::Str, Token::Box, Token::Box, Token::Int, Token::Int, Token::Int>;
inline constexpr auto ReadNoCount_Str_Box_Int_Int_Int_Int =
    &Read<false, Token::Str, Token::Box, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto ReadNoCount_Str_Box_Str_Int_Int_Int =
    &Read<false, Token::Str, Token::Box, Token::Str, Token::Int, Token::Int, Token::Int>;
// Its first six kinds are those of ReadNoCount_Str_Box_Int_Int_Int_Int, so that shorter reader
// also fits a call written for this one and silently drops the closing Point. The pair that has
// Str in third place is related in the same way.
inline constexpr auto ReadNoCount_Str_Box_Int_Int_Int_Int_Point =
    &Read<false, Token::Str, Token::Box, Token::Int, Token::Int, Token::Int, Token::Int, Token::Point>;
inline constexpr auto ReadNoCount_Str_Box_Str_Int_Int_Int_Point =
    &Read<false, Token::Str, Token::Box, Token::Str, Token::Int, Token::Int, Token::Int, Token::Point>;
inline constexpr auto ReadNoCount_Grid_Int_Point_Int_Int_Int_Int_Int =
    &Read<false, Token::Grid, Token::Int, Token::Point, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;

} // namespace KGE::LuaArgs
