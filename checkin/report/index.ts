// "Raport dla lekarza": a period of the journal on one printed page or in a PDF file.
export { ReportCard } from "./ReportCard";
