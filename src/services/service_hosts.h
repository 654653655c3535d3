// Where the online services live. The request paths and query keys are
// fixed by the services themselves; the hosts are the build's choice, and in
// tests every one of them is routed to a local stand-in (services/http_client.h).
#pragma once

namespace tk {

#ifndef TK_POWO_HOST
#define TK_POWO_HOST "https://powo.science.kew.org"
#endif
#ifndef TK_CHECKLISTBANK_HOST
#define TK_CHECKLISTBANK_HOST "https://api.checklistbank.org"
#endif
#ifndef TK_COL_WEB_HOST
#define TK_COL_WEB_HOST "https://www.catalogueoflife.org"
#endif
#ifndef TK_GBIF_API_HOST
#define TK_GBIF_API_HOST "https://api.gbif.org"
#endif
#ifndef TK_GBIF_WEB_HOST
#define TK_GBIF_WEB_HOST "https://www.gbif.org"
#endif
#ifndef TK_WORMS_HOST
#define TK_WORMS_HOST "https://www.marinespecies.org"
#endif

inline constexpr const char* kPowoApi = TK_POWO_HOST;
inline constexpr const char* kPowoWeb = TK_POWO_HOST;
inline constexpr const char* kChecklistBankApi = TK_CHECKLISTBANK_HOST;
inline constexpr const char* kColWeb = TK_COL_WEB_HOST;
inline constexpr const char* kGbifApi = TK_GBIF_API_HOST;
inline constexpr const char* kGbifWeb = TK_GBIF_WEB_HOST;
inline constexpr const char* kWormsApi = TK_WORMS_HOST;
inline constexpr const char* kWormsWeb = TK_WORMS_HOST;

}  // namespace tk
