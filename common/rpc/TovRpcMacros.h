#pragma once
/* Expansion of the operation list in TovRpcOperations.inc. Each operation is
   TOVRPC_OP(number, name, result, client stub, parameters...) and each parameter
   a tuple (kind, names...). The modes below turn a parameter into its C
   declaration (PROTO), its argument names (NAME) or, in C++, its marshalling
   kind (KIND) and client argument (ARG). */

#define TOVRPC_CAT_(a, b) a##b
#define TOVRPC_CAT(a, b) TOVRPC_CAT_(a, b)

#define TOVRPC_COUNT(...) TOVRPC_COUNT_(__VA_ARGS__, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define TOVRPC_COUNT_(e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, n, ...) n

/* m applied to every parameter, separated by commas. */
#define TOVRPC_EACH(m, ...) TOVRPC_CAT(TOVRPC_EACH_, TOVRPC_COUNT(__VA_ARGS__))(m, __VA_ARGS__)
#define TOVRPC_EACH_1(m, e) m(e)
#define TOVRPC_EACH_2(m, e, ...) m(e), TOVRPC_EACH_1(m, __VA_ARGS__)
#define TOVRPC_EACH_3(m, e, ...) m(e), TOVRPC_EACH_2(m, __VA_ARGS__)
#define TOVRPC_EACH_4(m, e, ...) m(e), TOVRPC_EACH_3(m, __VA_ARGS__)
#define TOVRPC_EACH_5(m, e, ...) m(e), TOVRPC_EACH_4(m, __VA_ARGS__)
#define TOVRPC_EACH_6(m, e, ...) m(e), TOVRPC_EACH_5(m, __VA_ARGS__)
#define TOVRPC_EACH_7(m, e, ...) m(e), TOVRPC_EACH_6(m, __VA_ARGS__)
#define TOVRPC_EACH_8(m, e, ...) m(e), TOVRPC_EACH_7(m, __VA_ARGS__)
#define TOVRPC_EACH_9(m, e, ...) m(e), TOVRPC_EACH_8(m, __VA_ARGS__)
#define TOVRPC_EACH_10(m, e, ...) m(e), TOVRPC_EACH_9(m, __VA_ARGS__)
#define TOVRPC_EACH_11(m, e, ...) m(e), TOVRPC_EACH_10(m, __VA_ARGS__)
#define TOVRPC_EACH_12(m, e, ...) m(e), TOVRPC_EACH_11(m, __VA_ARGS__)

/* Result types. */
#define TOVRPC_RET_RESULT TovResult
#define TOVRPC_RET_VOID void

/* C declaration of a parameter. */
#define TOVRPC_PROTO(e) TOVRPC_PROTO_ e
#define TOVRPC_PROTO_(kind, ...) TOVRPC_PROTO_##kind(__VA_ARGS__)
#define TOVRPC_PROTO_NoCtx(unused) void
#define TOVRPC_PROTO_Ctx(p) TovContextHandle* p
#define TOVRPC_PROTO_CtxOut(p) TovContextHandle* p
#define TOVRPC_PROTO_CtxIn(h) TovContextHandle h
#define TOVRPC_PROTO_InLong(v) int32_t v
#define TOVRPC_PROTO_InShort(v) int16_t v
#define TOVRPC_PROTO_InChar(v) uint8_t v
#define TOVRPC_PROTO_InString(s) const char* s
#define TOVRPC_PROTO_OutLong(p) int32_t* p
#define TOVRPC_PROTO_OutShort(p) int16_t* p
#define TOVRPC_PROTO_InBytes(n, p) int32_t n, const uint8_t *p
#define TOVRPC_PROTO_InBytesShort(n, p) int16_t n, const uint8_t *p
#define TOVRPC_PROTO_InOutBytes(n, p) int32_t n, uint8_t *p
#define TOVRPC_PROTO_OutBytes(pn, pp) int32_t *pn, uint8_t **pp
#define TOVRPC_PROTO_InOutShort7(p) int16_t p[7]
#define TOVRPC_PROTO_InBlocks(n, p) int32_t n, const TovBlockEntry *p

/* Argument names of a parameter (none for NoCtx). */
#define TOVRPC_NAME(e) TOVRPC_NAME_ e
#define TOVRPC_NAME_(kind, ...) TOVRPC_NAME_##kind(__VA_ARGS__)
#define TOVRPC_NAME_NoCtx(unused)
#define TOVRPC_NAME_Ctx(p) p
#define TOVRPC_NAME_CtxOut(p) p
#define TOVRPC_NAME_CtxIn(h) h
#define TOVRPC_NAME_InLong(v) v
#define TOVRPC_NAME_InShort(v) v
#define TOVRPC_NAME_InChar(v) v
#define TOVRPC_NAME_InString(s) s
#define TOVRPC_NAME_OutLong(p) p
#define TOVRPC_NAME_OutShort(p) p
#define TOVRPC_NAME_InBytes(n, p) n, p
#define TOVRPC_NAME_InBytesShort(n, p) n, p
#define TOVRPC_NAME_InOutBytes(n, p) n, p
#define TOVRPC_NAME_OutBytes(pn, pp) pn, pp
#define TOVRPC_NAME_InOutShort7(p) p
#define TOVRPC_NAME_InBlocks(n, p) n, p

#ifdef __cplusplus
/* Marshalling kind of a parameter (a tag object of tov::rpc). */
#define TOVRPC_KIND(e) TOVRPC_KIND_ e
#define TOVRPC_KIND_(kind, ...)                                                                    \
    ::tov::rpc::CParam##kind {}
/* The caller's arguments of a parameter, grouped for the client call. */
#define TOVRPC_ARG(e) TOVRPC_ARG_ e
#define TOVRPC_ARG_(kind, ...)                                                                     \
    ::tov::rpc::CParam##kind::CClient                                                              \
    {                                                                                              \
        TOVRPC_NAME_##kind(__VA_ARGS__)                                                            \
    }
#endif
