#pragma once
// The named argument readers: one per list of argument kinds that a binding reads. Read_ members
// check the argument count first; ReadNoCount_ members read their positions and ignore the rest.
// Included by luaArgs.h.

namespace KGE::LuaArgs {

inline constexpr auto Read_Bool = &Read<true, Token::Bool>;
inline constexpr auto Read_Int = &Read<true, Token::Int>;
inline constexpr auto Read_MapIntInt = &Read<true, Token::MapIntInt>;
inline constexpr auto Read_Obj = &Read<true, Token::Obj>;
inline constexpr auto Read_ObjList = &Read<true, Token::ObjList>;
inline constexpr auto Read_Str = &Read<true, Token::Str>;
inline constexpr auto Read_StrId = &Read<true, Token::StrId>;
inline constexpr auto Read_Bool_Bool = &Read<true, Token::Bool, Token::Bool>;
inline constexpr auto Read_Int_Int = &Read<true, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Str = &Read<true, Token::Int, Token::Str>;
inline constexpr auto Read_ObjList_Int = &Read<true, Token::ObjList, Token::Int>;
inline constexpr auto Read_Obj_Bool = &Read<true, Token::Obj, Token::Bool>;
inline constexpr auto Read_Obj_Int = &Read<true, Token::Obj, Token::Int>;
inline constexpr auto Read_Obj_Obj = &Read<true, Token::Obj, Token::Obj>;
inline constexpr auto Read_Obj_Str = &Read<true, Token::Obj, Token::Str>;
inline constexpr auto Read_Obj_StrId = &Read<true, Token::Obj, Token::StrId>;
inline constexpr auto Read_StrId_Int = &Read<true, Token::StrId, Token::Int>;
inline constexpr auto Read_Str_Bool = &Read<true, Token::Str, Token::Bool>;
inline constexpr auto Read_Str_Int = &Read<true, Token::Str, Token::Int>;
inline constexpr auto Read_Str_MapIntInt = &Read<true, Token::Str, Token::MapIntInt>;
inline constexpr auto Read_Str_Str = &Read<true, Token::Str, Token::Str>;
inline constexpr auto Read_Int_Int_Bool = &Read<true, Token::Int, Token::Int, Token::Bool>;
inline constexpr auto Read_Int_Int_Int = &Read<true, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Int_NumVec = &Read<true, Token::Int, Token::Int, Token::NumVec>;
inline constexpr auto Read_Int_Str_Bool = &Read<true, Token::Int, Token::Str, Token::Bool>;
inline constexpr auto Read_ObjList_ObjList_Bool = &Read<true, Token::ObjList, Token::ObjList, Token::Bool>;
inline constexpr auto Read_Obj_Int_Bool = &Read<true, Token::Obj, Token::Int, Token::Bool>;
inline constexpr auto Read_Obj_Int_Int = &Read<true, Token::Obj, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Str = &Read<true, Token::Obj, Token::Int, Token::Str>;
inline constexpr auto Read_Obj_ObjList_Bool = &Read<true, Token::Obj, Token::ObjList, Token::Bool>;
inline constexpr auto Read_Obj_Obj_Int = &Read<true, Token::Obj, Token::Obj, Token::Int>;
inline constexpr auto Read_Obj_Str_Int = &Read<true, Token::Obj, Token::Str, Token::Int>;
inline constexpr auto Read_Obj_Str_Str = &Read<true, Token::Obj, Token::Str, Token::Str>;
inline constexpr auto Read_StrId_Int_Int = &Read<true, Token::StrId, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Int_Int = &Read<true, Token::Str, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Str_Bool = &Read<true, Token::Str, Token::Str, Token::Bool>;
inline constexpr auto Read_Str_Str_Str = &Read<true, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_Int_Int_Int_Bool = &Read<true, Token::Int, Token::Int, Token::Int, Token::Bool>;
inline constexpr auto Read_Int_Int_Int_Int = &Read<true, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Int_Str_Bool = &Read<true, Token::Int, Token::Int, Token::Str, Token::Bool>;
inline constexpr auto Read_ObjList_ObjList_Int_Bool = &Read<true, Token::ObjList, Token::ObjList, Token::Int, Token::Bool>;
inline constexpr auto Read_ObjList_ObjList_Int_NumVecVec = &Read<true, Token::ObjList, Token::ObjList, Token::Int, Token::NumVecVec>;
inline constexpr auto Read_Obj_Int_Int_Int = &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Str_Int = &Read<true, Token::Obj, Token::Int, Token::Str, Token::Int>;
inline constexpr auto Read_Obj_Obj_Bool_Int = &Read<true, Token::Obj, Token::Obj, Token::Bool, Token::Int>;
inline constexpr auto Read_Obj_Obj_Int_Bool = &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Bool>;
inline constexpr auto Read_Obj_Obj_Int_Int = &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Str_Str_Int = &Read<true, Token::Obj, Token::Str, Token::Str, Token::Int>;
inline constexpr auto Read_Str_Int_Int_Bool = &Read<true, Token::Str, Token::Int, Token::Int, Token::Bool>;
inline constexpr auto Read_Str_Int_Int_Int = &Read<true, Token::Str, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Str_Str_Str = &Read<true, Token::Str, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_Int_Int_Int_Int_Int = &Read<true, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_ObjList_ObjList_Int_Bool_Bool = &Read<true, Token::ObjList, Token::ObjList, Token::Int, Token::Bool, Token::Bool>;
inline constexpr auto Read_Obj_Int_Int_Int_Int = &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Obj_Int_Int_Int_Str = &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int, Token::Str>;
inline constexpr auto Read_Obj_Obj_Int_Bool_Bool = &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Bool, Token::Bool>;
inline constexpr auto Read_Obj_Obj_Int_Int_Int = &Read<true, Token::Obj, Token::Obj, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Int_Int_Int_Bool_Bool = &Read<true, Token::Int, Token::Int, Token::Int, Token::Int, Token::Bool, Token::Bool>;
inline constexpr auto Read_Int_Int_Int_Int_Int_Int = &Read<true, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Int_Obj_Obj_Obj_ObjList_Bool = &Read<true, Token::Int, Token::Obj, Token::Obj, Token::Obj, Token::ObjList, Token::Bool>;
inline constexpr auto Read_Obj_Int_Int_Int_Int_Int = &Read<true, Token::Obj, Token::Int, Token::Int, Token::Int, Token::Int, Token::Int>;
inline constexpr auto Read_Str_Str_Str_Str_Str_Str_Str = &Read<true, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str>;
inline constexpr auto Read_Str_Str_Str_Str_Str_Str_Str_Str = &Read<true, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str, Token::Str>;

} // namespace KGE::LuaArgs
