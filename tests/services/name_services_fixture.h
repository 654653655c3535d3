// Recorded answers of the four name services, by the targets the program
// must ask for, shared by the look-up, name-check and command-line tests.
#pragma once

#include <string>

#include "support/fake_web.h"

namespace tk::testing {

// Ficus benjamina L. in POWO, in ChecklistBank's Catalogue of Life and in the
// vascular-plant dataset, with its synonyms.
inline constexpr const char* kPowoSearchBenjamina = "/powo.science.kew.org/api/2/search?q=Ficus%20benjamina";
// Asks for the name as typed, with one blank. This is the target of the fallback and of a
// synonym's accepted name; the plain POWO case uses the other spelling, registered in
// record_powo_benjamina.
inline constexpr const char* kWcvpMatchBenjamina =
    "/api.checklistbank.org/dataset/2232/match/nameusage?q=Ficus%20benjamina";
// Contains the authorship and rank parameters, so it fits only a look-up that is given "L." and
// "species".
inline constexpr const char* kColMatchBenjamina =
    "/api.checklistbank.org/dataset/3LR/match/nameusage?q=Ficus%20benjamina&authorship=L.&rank=species";

// The blanks around the name test trimming, and the tribe entry tests that a rank without a field
// is passed over. The id 4QHKG ties this answer to the two follow-up targets in
// record_checklistbank.
inline constexpr const char* kClbUsageBenjamina = R"({
  "match": true, "type": "exact",
  "usage": {"id": "4QHKG", "name": " Ficus benjamina ", "authorship": "L.", "rank": "species",
            "status": "accepted",
            "classification": [
              {"id": "P", "name": "Plantae", "rank": "kingdom"},
              {"id": "T", "name": "Tracheophyta", "rank": "phylum"},
              {"id": "M", "name": "Magnoliopsida", "rank": "class"},
              {"id": "R", "name": "Rosales", "rank": "order"},
              {"id": "F", "name": "Moraceae", "rank": "family"},
              {"id": "FF", "name": "Ficeae", "rank": "tribe"},
              {"id": "G", "name": "Ficus", "rank": "genus"}]}})";
// The identifier list mixes two ipni entries, one from another register and a bare number. The
// look-up has to step over the number and end with 855497-1, the later of the two ipni values.
inline constexpr const char* kClbNameUsage4QHKG = R"({
  "link": "https://www.catalogueoflife.org/data/taxon/4QHKG", "remarks": "Asia tropis hingga Australia",
  "name": {"identifier": ["ipni:1111-1", "tropicos:50000", "ipni:855497-1", 12]}})";
// Shows the shapes a list may take: homotypic is flat, heterotypic holds groups, misapplied mixes
// both. Of the six entries three count as synonyms; the nameless one and the two misapplied ones
// do not.
inline constexpr const char* kClbSynonyms4QHKG = R"({
  "homotypic": [{"name": {"scientificName": "Ficus nitida", "authorship": "Thunb."}}],
  "heterotypic": [[{"name": {"scientificName": "Ficus comosa", "authorship": "Roxb."}},
                   {"name": {"scientificName": "", "authorship": "kosong"}}],
                  [{"name": {"scientificName": "Ficus retusa var. nitida", "authorship": "(Thunb.) Miq."}}]],
  "misapplied": [{"name": {"scientificName": "Ficus microcarpa", "authorship": "auct."}},
                 [{"name": {"scientificName": "Ficus retusa", "authorship": "auct. non L."}}]]})";

// Registers the match and both follow-ups. The dataset inside match_target has to equal the
// dataset argument, because the follow-up targets are built from the latter; with different ones
// the look-up would miss its usage and synonyms.
inline void record_checklistbank(FakeWeb& web, const std::string& dataset, const std::string& match_target) {
    web.json(match_target, kClbUsageBenjamina);
    web.json("/api.checklistbank.org/dataset/" + dataset + "/nameusage/4QHKG", kClbNameUsage4QHKG);
    web.json("/api.checklistbank.org/dataset/" + dataset + "/taxon/4QHKG/synonyms", kClbSynonyms4QHKG);
}

// The wanted name comes second and in odd spelling, so taking the first result blindly or
// comparing exactly would both fail.
inline constexpr const char* kPowoBenjamina = R"({"totalResults": 2, "results": [
  {"accepted": false, "author": "Thunb.", "kingdom": "Plantae", "name": "Ficus nitida", "rank": "SPECIES",
   "family": "Moraceae", "fqId": "urn:lsid:ipni.org:names:1111-1"},
  {"accepted": true, "author": "L.", "kingdom": "Plantae", "name": "ficus  Benjamina", "rank": "SPECIES",
   "family": "Moraceae", "fqId": "urn:lsid:ipni.org:names:855497-1"}]})";

// POWO's search for Ficus benjamina, and the vascular-plant checklist asked
// for the accepted name exactly as POWO spells it.
inline void record_powo_benjamina(FakeWeb& web) {
    web.json(kPowoSearchBenjamina, kPowoBenjamina);
    // The doubled blank becomes %20%20 and the lower-case f stays, because the name is passed on
    // unchanged.
    record_checklistbank(web, "2232", "/api.checklistbank.org/dataset/2232/match/nameusage?q=ficus%20%20Benjamina");
}

// Ficus elastica in the GBIF backbone: match, species record, synonyms.
inline constexpr const char* kGbifMatchElastica = "/api.gbif.org/v1/species/match?name=Ficus%20elastica";
// Has no authorship field, only a scientificName with the author inside it; the separate author
// comes from the species record below.
inline constexpr const char* kGbifElasticaMatch = R"({
  "usageKey": 5361866, "scientificName": "Ficus elastica Roxb. ex Hornem.", "canonicalName": "Ficus elastica",
  "rank": "SPECIES", "status": "ACCEPTED", "confidence": 99, "matchType": "EXACT", "kingdom": "Plantae"})";
inline constexpr const char* kGbifElasticaRecord = R"({
  "key": 5361866, "canonicalName": "Ficus elastica", "authorship": "Roxb. ex Hornem.", "rank": "SPECIES",
  "kingdom": "Plantae", "phylum": "Tracheophyta", "class": "Magnoliopsida", "order": "Rosales",
  "family": "Moraceae", "genus": "Ficus"})";
// The entry in the middle has an author but an empty name and must not reach the synonyms.
inline constexpr const char* kGbifElasticaSynonyms = R"({"offset": 0, "limit": 100, "endOfRecords": true,
  "results": [{"canonicalName": "Ficus clusiifolia", "authorship": "Summerh."},
              {"canonicalName": "", "authorship": "tanpa nama"},
              {"canonicalName": "Visiania elastica", "authorship": "(Roxb.) Gasp."}]})";

// The match target can be replaced for look-ups that add an author or a kingdom. The follow-up
// targets are fixed, since they depend on usageKey 5361866 in the match answer and not on the
// query.
inline void record_gbif_elastica(FakeWeb& web, const std::string& match_target = kGbifMatchElastica) {
    web.json(match_target, kGbifElasticaMatch);
    web.json("/api.gbif.org/v1/species/5361866", kGbifElasticaRecord);
    web.json("/api.gbif.org/v1/species/5361866/synonyms?limit=100", kGbifElasticaSynonyms);
}

// Acropora cervicornis in WoRMS.
inline constexpr const char* kWormsMatchCervicornis =
    "/www.marinespecies.org/rest/AphiaRecordsByMatchNames?scientificnames%5B%5D=Acropora%20cervicornis"
    "&marine_only=false";
// The j delimiter is needed because the text contains a closing parenthesis followed by a quote,
// as in "(Lamarck, 1816)", which would end a plain raw string early. The records sit in a list
// within a list.
inline constexpr const char* kWormsCervicornis = R"j([[
  {"AphiaID": 206989, "scientificname": "Acropora cervicornis", "authority": "(Lamarck, 1816)",
   "status": "accepted", "rank": "Species", "valid_AphiaID": 206989, "valid_name": "Acropora cervicornis",
   "valid_authority": "(Lamarck, 1816)", "kingdom": "Animalia", "phylum": "Cnidaria", "class": "Anthozoa",
   "order": "Scleractinia", "family": "Acroporidae", "genus": "Acropora", "match_type": "exact"}]])j";
// The second entry has no name field at all, as opposed to an empty one.
inline constexpr const char* kWormsCervicornisSynonyms = R"([
  {"scientificname": "Madrepora cervicornis", "authority": "Lamarck, 1816"},
  {"authority": "tanpa nama"}])";

// The number in the synonyms target has to equal valid_AphiaID in the match answer, or the look-up
// asks for a target that is not registered here.
inline void record_worms_cervicornis(FakeWeb& web) {
    web.json(kWormsMatchCervicornis, kWormsCervicornis);
    web.json("/www.marinespecies.org/rest/AphiaSynonymsByAphiaID/206989", kWormsCervicornisSynonyms);
}

}  // namespace tk::testing
