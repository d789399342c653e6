// Thoughts parked until the next morning, then let go, kept or taken to therapy.
export { ThoughtsScreen } from "./ThoughtsScreen";
export { addToTherapy, listReviewThoughts, parkNewThought, setThoughtStatus, type ThoughtStatus } from "./thoughts";
