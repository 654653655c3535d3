// Real names as published checklists write them (GBIF, Catalogue of Life,
// WoRMS, POWO and regional floras and faunas), with the six parts each one
// parses into. Shared by the parser's table, the checklist import and the
// parse benchmark, so that all three look at the same names.
#pragma once

#include <array>

namespace tk::test {

// One input name and the parse expected for it. The fields are plain pointers to string literals,
// which lets the whole table be constexpr. A part that the name lacks is an empty string, not a
// null pointer, so a row can be compared without a null check. Rows are filled by position and all
// seven fields have the same type: swapping two values still compiles and shows up only as a wrong
// expectation.
struct ChecklistName {
    // The name exactly as a checklist has it, so oddities of spacing and marking are part of the
    // case and must not be tidied. "Mycena chlorophos(Berk. & M.A. Curtis) Sacc." has no space
    // before its parenthesis, and "Ficus benjamina var nuda (Miq.) Barrett" has no point after its
    // marker. Some inputs hold characters outside ASCII, such as ×, β and ü, so a position in
    // bytes need not equal a position in characters.
    const char* input;
    // The name without its authorship and with rank markers in one spelling: "ssp" becomes
    // "subsp.", "fo." becomes "f." and "nothovar." becomes "var.", while "convar.", "prol.", "ab."
    // and "morph." stay. A hybrid sign standing alone before an epithet is dropped, so "Mentha ×
    // piperita" gives "Mentha piperita", but one joined to the epithet stays, as in "Populus
    // ×canadensis". Three-part names written without a marker, such as "Panthera pardus melas",
    // get none.
    const char* canonical;
    // The leading name together with any prefix that belongs to it: "X Cupressocyparis" gives "×
    // Cupressocyparis", and "Candidatus Liberibacter" keeps both words. For a name with an
    // infrageneric marker it is the part before the marker, so "Begonia sect. Platycentrum" gives
    // "Begonia". It can also hold a family name: "Fabaceae subfam. Faboideae" gives "Fabaceae",
    // and "Dipterocarpaceae" on its own gives itself.
    const char* genus;
    // Empty for a genus and for names between or above genus and species, such as sections, series
    // and tribes. A joined hybrid sign stays with the epithet ("×canadensis"), whereas a separate
    // one does not. In the hybrid formula "Salix alba x Salix fragilis" it is the epithet of the
    // first parent, "alba"; the second parent appears only in the canonical name.
    const char* specific_epithet;
    // The epithet below species, without its marker. Greek letters are skipped on the way to it:
    // "Salix repens var. β fusca L." gives "fusca". In "Ranunculus acris β pumilus Wahlenb." the
    // letter stands where a marker would, and the result is still "pumilus", with "var." supplied
    // in the canonical name.
    const char* infraspecific_epithet;
    // The author text of the lowest-ranked name, kept as written with its parentheses, year and
    // particle. An author placed after the species epithet is lost when a lower rank follows:
    // "Eupatorium cannabinum L. subsp. syriacum (Jacq.) H.Lindb." gives "(Jacq.) H.Lindb.", and
    // "L." appears in no field. The space in "d' Orbigny, 1842" is kept too.
    const char* authorship;
    // The rank as a full English word, which can be coarser than the marker kept in the canonical
    // name: "convar." and "prol." both give "variety", while "ab." and "morph." give "form".
    // Three-part names without a marker count as "subspecies". A single word counts as "genus"
    // even with a family ending, as "Dipterocarpaceae" shows.
    const char* rank;
};

// The length is deduced from the rows, so a row can be added without changing a count, and inline
// gives the program one shared table. Rows are grouped by the rule they test, and some combine two
// rules. "Carabus (Megodontus) violaceus purpurascens Fabricius, 1787" loses its subgenus and
// still reads as a three-part name: genus "Carabus", epithets "violaceus" and "purpurascens",
// authorship "Fabricius, 1787", rank "subspecies".
inline constexpr std::array kChecklistNames = std::to_array<ChecklistName>({
    // Plain names: answered as before.
    {"Rafflesia arnoldii R.Br.", "Rafflesia arnoldii", "Rafflesia", "arnoldii", "", "R.Br.", "species"},
    {"Amorphophallus titanum (Becc.) Becc.", "Amorphophallus titanum", "Amorphophallus", "titanum", "", "(Becc.) Becc.",
     "species"},
    {"Nepenthes mirabilis (Lour.) Druce", "Nepenthes mirabilis", "Nepenthes", "mirabilis", "", "(Lour.) Druce",
     "species"},
    {"Panthera pardus melas (G. Cuvier, 1809)", "Panthera pardus melas", "Panthera", "pardus", "melas",
     "(G. Cuvier, 1809)", "subspecies"},
    {"Orcaella brevirostris (Owen in Gray, 1866)", "Orcaella brevirostris", "Orcaella", "brevirostris", "",
     "(Owen in Gray, 1866)", "species"},
    {"Eupatorium cannabinum L. subsp. syriacum (Jacq.) H.Lindb.", "Eupatorium cannabinum subsp. syriacum", "Eupatorium",
     "cannabinum", "syriacum", "(Jacq.) H.Lindb.", "subspecies"},
    {"Megophrys montana Kuhl & van Hasselt, 1822", "Megophrys montana", "Megophrys", "montana", "",
     "Kuhl & van Hasselt, 1822", "species"},
    {"Dipterocarpaceae", "Dipterocarpaceae", "Dipterocarpaceae", "", "", "", "genus"},
    {"Fagus sylvatica f. purpurea (Aiton) C.K.Schneid.", "Fagus sylvatica f. purpurea", "Fagus", "sylvatica",
     "purpurea", "(Aiton) C.K.Schneid.", "form"},
    {"Populus ×canadensis Moench", "Populus ×canadensis", "Populus", "×canadensis", "", "Moench", "species"},
    {"Platanus × hispanica Mill. ex Münchh.", "Platanus hispanica", "Platanus", "hispanica", "", "Mill. ex Münchh.",
     "species"},

    // A subgenus in parentheses belongs to no field and not to the canonical
    // name; on its own it names the subgenus.
    {"Aedes (Stegomyia) aegypti (Linnaeus, 1762)", "Aedes aegypti", "Aedes", "aegypti", "", "(Linnaeus, 1762)",
     "species"},
    {"Anopheles (Cellia) stephensi Liston, 1901", "Anopheles stephensi", "Anopheles", "stephensi", "", "Liston, 1901",
     "species"},
    {"Drosophila (Sophophora) melanogaster Meigen, 1830", "Drosophila melanogaster", "Drosophila", "melanogaster", "",
     "Meigen, 1830", "species"},
    {"Culex (Cux.) quinquefasciatus Say, 1823", "Culex quinquefasciatus", "Culex", "quinquefasciatus", "", "Say, 1823",
     "species"},
    {"Conus (Virroconus) ebraeus Linnaeus, 1758", "Conus ebraeus", "Conus", "ebraeus", "", "Linnaeus, 1758", "species"},
    {"Carabus (Megodontus) violaceus purpurascens Fabricius, 1787", "Carabus violaceus purpurascens", "Carabus",
     "violaceus", "purpurascens", "Fabricius, 1787", "subspecies"},
    {"Chrysomya (Compsomyiops) fulvicrura (Robineau-Desvoidy, 1830)", "Chrysomya fulvicrura", "Chrysomya", "fulvicrura",
     "", "(Robineau-Desvoidy, 1830)", "species"},
    {"Aedes (Stegomyia)", "Aedes (Stegomyia)", "Aedes", "", "", "", "subgenus"},
    {"Anopheles (Cellia) Liston, 1901", "Anopheles (Cellia)", "Anopheles", "", "", "Liston, 1901", "subgenus"},

    // An author particle before a capitalised word begins the authorship.
    {"Neopetrosia de Laubenfels, 1949", "Neopetrosia", "Neopetrosia", "", "", "de Laubenfels, 1949", "genus"},
    {"Xestospongia de Laubenfels, 1932", "Xestospongia", "Xestospongia", "", "", "de Laubenfels, 1932", "genus"},
    {"Tremoctopus violaceus delle Chiaje, 1830", "Tremoctopus violaceus", "Tremoctopus", "violaceus", "",
     "delle Chiaje, 1830", "species"},
    {"Scaeurgus unicirrhus delle Chiaje, 1841", "Scaeurgus unicirrhus", "Scaeurgus", "unicirrhus", "",
     "delle Chiaje, 1841", "species"},
    {"Dermogenys pusilla van Hasselt, 1823", "Dermogenys pusilla", "Dermogenys", "pusilla", "", "van Hasselt, 1823",
     "species"},
    {"Sulcospira testudinaria von dem Busch, 1842", "Sulcospira testudinaria", "Sulcospira", "testudinaria", "",
     "von dem Busch, 1842", "species"},
    {"Mesoplodon densirostris de Blainville, 1817", "Mesoplodon densirostris", "Mesoplodon", "densirostris", "",
     "de Blainville, 1817", "species"},
    {"Sepiola atlantica d' Orbigny, 1842", "Sepiola atlantica", "Sepiola", "atlantica", "", "d' Orbigny, 1842",
     "species"},
    {"Stenella longirostris orientalis Perrin, 1990", "Stenella longirostris orientalis", "Stenella", "longirostris",
     "orientalis", "Perrin, 1990", "subspecies"},

    // Rank markers beyond the six, and markers written without their point.
    {"Quercus robur fo. fastigiata (Lam.) O.Schwarz", "Quercus robur f. fastigiata", "Quercus", "robur", "fastigiata",
     "(Lam.) O.Schwarz", "form"},
    {"Brassica oleracea convar. capitata (L.) Alef.", "Brassica oleracea convar. capitata", "Brassica", "oleracea",
     "capitata", "(L.) Alef.", "variety"},
    {"Brassica oleracea convar. botrytis (L.) Alef.", "Brassica oleracea convar. botrytis", "Brassica", "oleracea",
     "botrytis", "(L.) Alef.", "variety"},
    {"Mentha × piperita nothovar. citrata (Ehrh.) B.Boivin", "Mentha piperita var. citrata", "Mentha", "piperita",
     "citrata", "(Ehrh.) B.Boivin", "variety"},
    {"Populus × canadensis nothovar. marilandica (Bosc ex Poir.) Rehder", "Populus canadensis var. marilandica",
     "Populus", "canadensis", "marilandica", "(Bosc ex Poir.) Rehder", "variety"},
    {"Mentha × piperita nothosubsp. citrata (Ehrh.) Harley", "Mentha piperita subsp. citrata", "Mentha", "piperita",
     "citrata", "(Ehrh.) Harley", "subspecies"},
    {"Rosa canina prol. dumalis (Bechst.) Rouy", "Rosa canina prol. dumalis", "Rosa", "canina", "dumalis",
     "(Bechst.) Rouy", "variety"},
    {"Aglais urticae ab. ichnusoides Selys, 1857", "Aglais urticae ab. ichnusoides", "Aglais", "urticae", "ichnusoides",
     "Selys, 1857", "form"},
    {"Abraxas grossulariata ab. lutea Cockerell, 1889", "Abraxas grossulariata ab. lutea", "Abraxas", "grossulariata",
     "lutea", "Cockerell, 1889", "form"},
    {"Harmonia axyridis morph. conspicua", "Harmonia axyridis morph. conspicua", "Harmonia", "axyridis", "conspicua",
     "", "form"},
    {"Eucalyptus globulus subsp bicostata (Maiden, Blakely & Simmonds) J.B.Kirkp.",
     "Eucalyptus globulus subsp. bicostata", "Eucalyptus", "globulus", "bicostata",
     "(Maiden, Blakely & Simmonds) J.B.Kirkp.", "subspecies"},
    {"Rhododendron ponticum ssp baeticum (Boiss. & Reut.) Hand.-Mazz.", "Rhododendron ponticum subsp. baeticum",
     "Rhododendron", "ponticum", "baeticum", "(Boiss. & Reut.) Hand.-Mazz.", "subspecies"},
    {"Ficus benjamina var nuda (Miq.) Barrett", "Ficus benjamina var. nuda", "Ficus", "benjamina", "nuda",
     "(Miq.) Barrett", "variety"},
    {"Hydrangea macrophylla f normalis (E.H.Wilson) H.Hara", "Hydrangea macrophylla f. normalis", "Hydrangea",
     "macrophylla", "normalis", "(E.H.Wilson) H.Hara", "form"},

    // Infrageneric and suprageneric names are never their genus.
    {"Begonia sect. Platycentrum (Klotzsch) A.DC.", "Begonia sect. Platycentrum", "Begonia", "", "", "(Klotzsch) A.DC.",
     "section"},
    {"Ficus sect. Galoglychia (Gasp.) Endl.", "Ficus sect. Galoglychia", "Ficus", "", "", "(Gasp.) Endl.", "section"},
    {"Ficus subg. Sycomorus (Gasp.) Miq.", "Ficus subg. Sycomorus", "Ficus", "", "", "(Gasp.) Miq.", "subgenus"},
    {"Euphorbia subgen. Chamaesyce Raf.", "Euphorbia subg. Chamaesyce", "Euphorbia", "", "", "Raf.", "subgenus"},
    {"Carex sect. Phacocystis Dumort.", "Carex sect. Phacocystis", "Carex", "", "", "Dumort.", "section"},
    {"Carex subg. Vignea (P.Beauv. ex T.Lestib.) Heer", "Carex subg. Vignea", "Carex", "", "",
     "(P.Beauv. ex T.Lestib.) Heer", "subgenus"},
    {"Rhododendron sect. Schistanthe Schltr.", "Rhododendron sect. Schistanthe", "Rhododendron", "", "", "Schltr.",
     "section"},
    {"Rhododendron subsect. Euvireya H.F.Copel.", "Rhododendron subsect. Euvireya", "Rhododendron", "", "",
     "H.F.Copel.", "subsection"},
    {"Rubus ser. Glandulosi (Wimm. & Grab.) Focke", "Rubus ser. Glandulosi", "Rubus", "", "", "(Wimm. & Grab.) Focke",
     "series"},
    {"Fabaceae subfam. Faboideae", "Fabaceae subfam. Faboideae", "Fabaceae", "", "", "", "subfamily"},
    {"Poaceae subtrib. Bambusinae", "Poaceae subtrib. Bambusinae", "Poaceae", "", "", "", "subtribe"},
    {"Asteraceae tr. Heliantheae", "Asteraceae trib. Heliantheae", "Asteraceae", "", "", "", "tribe"},

    // The hybrid sign, typed as the sign or as the letter.
    {"× Triticosecale Wittm. ex A.Camus", "× Triticosecale", "× Triticosecale", "", "", "Wittm. ex A.Camus", "genus"},
    {"X Cupressocyparis leylandii (A.B.Jacks. & Dallim.) Dallim.", "× Cupressocyparis leylandii", "× Cupressocyparis",
     "leylandii", "", "(A.B.Jacks. & Dallim.) Dallim.", "species"},
    {"x Chitalpa tashkentensis Elias & Wisura", "× Chitalpa tashkentensis", "× Chitalpa", "tashkentensis", "",
     "Elias & Wisura", "species"},
    {"× Fatshedera lizei (Cochet) Guillaumin", "× Fatshedera lizei", "× Fatshedera", "lizei", "", "(Cochet) Guillaumin",
     "species"},
    {"Mentha x piperita L.", "Mentha piperita", "Mentha", "piperita", "", "L.", "species"},
    {"Salix X rubens Schrank", "Salix rubens", "Salix", "rubens", "", "Schrank", "species"},
    {"Quercus x rosacea Bechst.", "Quercus rosacea", "Quercus", "rosacea", "", "Bechst.", "species"},
    {"Salix alba x Salix fragilis", "Salix alba × Salix fragilis", "Salix", "alba", "", "", "species"},

    // Candidatus names keep the word with the genus.
    {"Candidatus Liberibacter asiaticus Jagoueix et al., 1994", "Candidatus Liberibacter asiaticus",
     "Candidatus Liberibacter", "asiaticus", "", "Jagoueix et al., 1994", "species"},
    {"Candidatus Phytoplasma mali", "Candidatus Phytoplasma mali", "Candidatus Phytoplasma", "mali", "", "", "species"},
    {"Candidatus Pelagibacter ubique", "Candidatus Pelagibacter ubique", "Candidatus Pelagibacter", "ubique", "", "",
     "species"},
    {"Candidatus Liberibacter", "Candidatus Liberibacter", "Candidatus Liberibacter", "", "", "", "genus"},

    // An epithet written against the parenthesis of its authorship.
    {"Cercospora kikuchii(Tak. Matsumoto & Tomoy.) M.W. Gardner", "Cercospora kikuchii", "Cercospora", "kikuchii", "",
     "(Tak. Matsumoto & Tomoy.) M.W. Gardner", "species"},
    {"Pseudocercospora fijiensis(M. Morelet) Deighton", "Pseudocercospora fijiensis", "Pseudocercospora", "fijiensis",
     "", "(M. Morelet) Deighton", "species"},
    {"Mycena chlorophos(Berk. & M.A. Curtis) Sacc.", "Mycena chlorophos", "Mycena", "chlorophos", "",
     "(Berk. & M.A. Curtis) Sacc.", "species"},

    // Greek letters label varieties in older floras; they are not epithets.
    {"Salix repens var. β fusca L.", "Salix repens var. fusca", "Salix", "repens", "fusca", "L.", "variety"},
    {"Rosa canina var. δ dumalis Bechst.", "Rosa canina var. dumalis", "Rosa", "canina", "dumalis", "Bechst.",
     "variety"},
    {"Ranunculus acris β pumilus Wahlenb.", "Ranunculus acris var. pumilus", "Ranunculus", "acris", "pumilus",
     "Wahlenb.", "variety"},
});

}  // namespace tk::test
