// The CommonMark specification's examples, as the npm package ships them.
declare module 'commonmark-spec' {
  const spec: { tests: Array<{ markdown: string; html: string; section: string; number: number }> };
  export default spec;
}
